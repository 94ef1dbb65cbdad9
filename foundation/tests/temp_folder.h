#pragma once

// What the file tests share: a fresh folder per test and the text of the error an action raises.

#include "foundation/xexception.h"
#include "foundation/xfilespec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace foundation_test {

// The text of the XException the action raises, or "(no exception)" when it raises none.
inline std::string ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const XException& e) {
        return e.Text();
    }
    return "(no exception)";
}

// Each test gets an empty folder of its own, removed with its content afterwards.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The folder, with its trailing '/'.
    std::string Root() const { return dir_.path().toStdString() + "/"; }
    std::string Path(const std::string& name) const { return Root() + name; }
    XFileSpec Spec(const std::string& name) const { return XFileSpec(Path(name)); }

    // Whole-file access that bypasses the classes under test.
    static void Put(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string Get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    QTemporaryDir dir_;
};

} // namespace foundation_test
