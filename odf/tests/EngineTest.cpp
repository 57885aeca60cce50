// The OpenDocument engine through the automation interface, on texts made here.

#include "odf/Engine.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OdtWriter.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::OdtSpec;

std::string Readable(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\r')
            out += "\\r";
        else if (c < 0x20)
            out += "\\x" + std::to_string(c);
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += "?";
    }
    return out;
}

struct Opened {
    testsupport::TempDir dir;
    fs::path path;
    std::shared_ptr<word::Application> app;
    std::shared_ptr<word::Document> doc;

    explicit Opened(const OdtSpec& spec)
    {
        path = dir / "test.odt";
        testsupport::WriteOdt(path, spec);
        app = odf::CreateApplication();
        doc = app->Documents()->Open(path);
    }
    std::string Main() { return Readable(doc->Range()->Text()); }
    int Replace(const std::u16string& find, const std::u16string& with)
    {
        auto f = doc->Range()->Find();
        f->SetText(find);
        f->Replacement()->SetText(with);
        f->SetMatchCase(true);
        return f->Execute(word::wdReplaceAll);
    }
    std::string Reopened()
    {
        doc->SaveAs(path);
        auto again = odf::CreateApplication();
        return Readable(again->Documents()->Open(path)->Range()->Text());
    }
};

TEST(OdfSmoke, ReadsAndReplaces)
{
    OdtSpec spec;
    spec.body = "<text:p>Hello  <text:span>world</text:span><text:s text:c=\"2\"/>x</text:p>"
                "<text:list><text:list-item><text:p>one</text:p></text:list-item>"
                "<text:list-item><text:p>two<text:tab/>three</text:p></text:list-item></text:list>"
                "<text:p> lead</text:p>";
    Opened o(spec);
    EXPECT_EQ(o.Main(), "Hello world  x\\rone\\rtwo\\x9three\\rlead\\r");
    EXPECT_EQ(o.Replace(u"o", u"0"), 4);
    EXPECT_EQ(o.Main(), "Hell0 w0rld  x\\r0ne\\rtw0\\x9three\\rlead\\r");
    EXPECT_EQ(o.Replace(u"^p", u""), 3);
    EXPECT_EQ(o.Reopened(), "Hell0 w0rld  x0netw0\\x9threelead\\r");
}

} // namespace
