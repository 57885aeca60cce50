// A module as an earlier build made it: the entry point of the programs' module, which
// answers only the hand-given version modules had before theirs was made by the build.

namespace {
struct Earlier {
} earlier;
} // namespace

extern "C" __attribute__((visibility("default"))) const void* quillmend_libreoffice_module(int version)
{
    return version == 4 ? &earlier : nullptr;
}
