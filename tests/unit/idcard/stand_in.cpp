#include "stand_in.hpp"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "idcard/sdt_library.hpp"

StandIn::StandIn() :
    control_(VORODOR_SDTAPI_STAND_IN)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "idcard-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    dataHome_ = root_ / "data";
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    ::setenv("VORODOR_SIM_IDCARD", (root_ / "card.json").c_str(), 1);
    EXPECT_TRUE(control_.loaded()) << "stand-in not loaded from " << VORODOR_SDTAPI_STAND_IN;
    reset();
}

void StandIn::reset() const
{
    if (const auto reset = control_.function<void (*)()>("SdtSimReset"))
        reset();
}

StandIn::~StandIn()
{
    ::unsetenv("VORODOR_SIM_IDCARD");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::shared_ptr<const SdtLibrary> StandIn::library()
{
    static const auto library = std::make_shared<const SdtLibrary>(VORODOR_SDTAPI_STAND_IN);
    return library;
}

void StandIn::writeCard(const nlohmann::json& description) const
{
    // The temporary stream closes at the end of the statement, so the description is on disk
    // before the next reader call.
    std::ofstream(root_ / "card.json") << description.dump();
}

void StandIn::writeFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream(root_ / name, std::ios::binary) << bytes;
}

int StandIn::calls(const char* function) const
{
    // -1 is no possible count, so a missing function also fails a test that expects zero calls.
    const auto count = control_.function<int (*)(const char*)>("SdtSimCallCount");
    return count ? count(function) : -1;
}

int StandIn::lastPort() const
{
    const auto port = control_.function<int (*)()>("SdtSimLastPort");
    return port ? port() : -1;
}

nlohmann::json sampleCard()
{
    return {
        {"needsAuthenticate", true},
        {"fields",
         {{"name", "张三"},
          {"sex", "男"},
          {"nation", "汉"},
          {"birthDay", "19900102"},
          {"address", "北京市朝阳区建国路88号院3号楼12单元1501室"},
          {"IDNo", "11010519900102123X"},
          {"department", "北京市公安局朝阳分局"},
          {"startDate", "20200315"},
          {"endDate", "20400315"}}},
    };
}
