// A key derivation whose DES step fails answers error 112. Built into its own binary that loads no
// legacy provider, so on a stock library single DES is missing here.
#include <gtest/gtest.h>

#include "crypto/cipher.hpp"
#include "keys/key_data_commands.hpp"

namespace {

TEST(KeyDataCipherFailure, MissingDesGivesError112)
{
    Dovrel::Cipher des;
    const bool desAvailable = des.init(Dovrel::CipherType::DesEcb, 16);
    if (desAvailable)
        GTEST_SKIP() << "single DES is available without the legacy provider here";

    for (const char* request : {R"({"uid":"04A1B2C3","type":1,"data":{"sysKey":"0102030405FF"}})",
                                R"({"uid":"04A1B2C3","type":2,"data":{"sysKey":"0123456789ABCDEF"}})"}) {
        Json reply;
        ASSERT_EQ(key_data::work(406, Json::parse(request), reply), HandlerResult::Reply);
        EXPECT_EQ(reply["err"], ErrorCode::BadParameter) << request;
        EXPECT_TRUE(reply["retval"].is_null()) << request;
    }
    // Type 0 needs no cipher.
    Json reply;
    ASSERT_EQ(
        key_data::work(406, Json::parse(R"({"uid":"04","type":0,"data":{"dealerCode":1,"code":2,"dealerParam":"01"}})"),
                       reply),
        HandlerResult::Reply);
    EXPECT_EQ(reply["err"], 0);
}

}  // namespace
