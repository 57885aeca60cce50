#pragma once

// A suite of office tests whose cases share a folder and two providers made once for
// the suite in the shared office: `changer` sends each format to its own back end,
// `office` every format through the office. Each case skips where LibreOffice is not
// installed.

#include "libreoffice/LibreOffice.h"
#include "provider/RoutingProvider.h"
#include "provider/tests/SharedOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace officetest {

class OfficeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::filesystem::exists(libreoffice::InstalledOffice()))
            return;
        dir = std::make_unique<testsupport::TempDir>();
        changer = std::make_unique<provider::RoutingProvider>(OfficeOptions());
        office = std::make_unique<provider::RoutingProvider>(OfficeOptions(provider::Engine::LibreOffice));
    }
    static void TearDownTestSuite()
    {
        changer.reset();
        office.reset();
        dir.reset();
    }
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    }

    static inline std::unique_ptr<testsupport::TempDir> dir;
    static inline std::unique_ptr<provider::RoutingProvider> changer;
    static inline std::unique_ptr<provider::RoutingProvider> office;
};

} // namespace officetest
