// The floor a change of documents cannot go below: for each package named, every
// entry unpacked (and so checked), the entries that hold the find text given
// that text replaced as plain bytes and deflated at level 6 by zlib (through
// libzip), the others copied packed; written to a temporary file in the same
// folder and renamed over the original. No XML work and no fsync.
//
//     zip_roundtrip FIND REPLACEMENT FILE...

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool Replaced(std::string& text, const std::string& find, const std::string& replacement)
{
    bool any = false;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        out.append(text, from, at - from).append(replacement);
        from = at + find.size();
        any = true;
    }
    if (any) {
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
    return any;
}

bool RoundTrip(const std::string& path, const std::string& find, const std::string& replacement)
{
    int error = 0;
    zip_t* source = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!source)
        return false;
    const std::string temporary = path + ".roundtrip.tmp";
    zip_t* target = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!target) {
        zip_discard(source);
        return false;
    }
    std::deque<std::string> changed; // alive until the target is closed
    const zip_int64_t count = zip_get_num_entries(source, 0);
    bool ok = true;
    for (zip_uint64_t i = 0; ok && i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(source, i, 0, &st);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(source, i, 0);
        ok = file && zip_fread(file, data.data(), data.size()) == static_cast<zip_int64_t>(data.size());
        if (file)
            zip_fclose(file);
        if (!ok)
            break;
        const std::string name = st.name;
        zip_source_t* entry = nullptr;
        const bool edit
            = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && Replaced(data, find, replacement);
        if (edit) {
            changed.push_back(std::move(data));
            entry = zip_source_buffer(target, changed.back().data(), changed.back().size(), 0);
        } else {
            entry = zip_source_zip(target, source, i, ZIP_FL_COMPRESSED, 0, -1);
        }
        const zip_int64_t index = entry ? zip_file_add(target, name.c_str(), entry, ZIP_FL_ENC_GUESS) : -1;
        ok = index >= 0;
        if (ok && edit)
            zip_set_file_compression(target, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
        else if (ok)
            zip_set_file_compression(target, static_cast<zip_uint64_t>(index), st.comp_method, 0);
    }
    ok = ok && zip_close(target) == 0;
    if (!ok)
        zip_discard(target);
    zip_discard(source);
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zip_roundtrip FIND REPLACEMENT FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        if (!RoundTrip(argv[i], argv[1], argv[2])) {
            std::fprintf(stderr, "zip_roundtrip: %s failed\n", argv[i]);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
