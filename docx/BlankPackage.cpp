#include "docx/BlankPackage.h"

#include <zip.h>

#include <cstring>
#include <new>

namespace docx {

std::string BlankPackageBytes()
{
    static const char* const kParts[][2] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                        "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                              "<w:body><w:p/><w:sectPr/></w:body></w:document>"},
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = out ? zip_open_from_source(out, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (out)
            zip_source_free(out);
        throw std::bad_alloc();
    }
    zip_source_keep(out);
    for (const auto& part : kParts) {
        zip_source_t* source = zip_source_buffer(archive, part[1], std::strlen(part[1]), 0);
        if (!source || zip_file_add(archive, part[0], source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            zip_source_free(out);
            throw std::bad_alloc();
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(out);
        throw std::bad_alloc();
    }
    std::string data;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        data.resize(static_cast<std::size_t>(st.size));
        if (zip_source_read(out, data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
            data.clear();
        zip_source_close(out);
    }
    zip_source_free(out);
    if (data.empty())
        throw std::bad_alloc();
    return data;
}

} // namespace docx
