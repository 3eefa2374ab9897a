/*
 * Checks the helpers that build, recycle and fill JSON replies by comparing the finished trees
 * with literal ones. Recycling is followed by building a new reply, so that anything kept from the
 * old tree would show up in the new one. The error setter is tried on a reply with stale fields
 * and on a null value.
 */
#include "protocol/json_members.hpp"

#include <gtest/gtest.h>

#include "protocol/envelope.hpp"

namespace {

using json_members::assignString;
using json_members::member;

TEST(JsonMembers, MemberActsAsTheIndexOperator)
{
    // A default value is null; the first member() call turns it into an object, and a repeated key
    // replaces the earlier value.
    Json value;
    member(value, "b") = 2;
    member(value, "a") = "x";
    member(value, "b") = 3;
    EXPECT_EQ(value, (Json{{"a", "x"}, {"b", 3}}));
    EXPECT_TRUE(value["b"].is_number_integer());
}

// A recycled tree leaves nothing of itself in the trees built from its members.
TEST(JsonMembers, RecycledMembersCarryNothingOver)
{
    // Later rounds recycle and build after earlier rounds have done the same, so leftovers from a
    // previous reply would also show.
    for (int round = 0; round < 3; ++round) {
        Json old = {{"ack", "1"},
                    {"err", 5},
                    {"msg", "完成"},
                    {"nested", {{"deep", {{"x", "long text, well past the short-string size"}}}}},
                    {"list", {{{"k", 1}}, 2}},
                    {"long", std::string(1000, 'z')}};
        json_members::recycle(old);
        EXPECT_EQ(old, Json::object());

        Json reply = Json::object();
        assignString(member(reply, "ack"), "2");
        member(reply, "err") = 0;
        member(reply, "tlvs") = Json::array();
        assignString(member(reply, "data"), "AB");
        member(reply, "flag") = true;
        EXPECT_EQ(reply, (Json{{"ack", "2"}, {"data", "AB"}, {"err", 0}, {"flag", true}, {"tlvs", Json::array()}}));
    }
}

// Recycling depends on the type: a string stays as it is, an array becomes null, while an object,
// as tested above, becomes an empty object.
TEST(JsonMembers, RecycleLeavesOtherValuesAlone)
{
    Json text = "kept";
    json_members::recycle(text);
    EXPECT_EQ(text, "kept");
    Json list = {1, {{"a", 1}}};
    json_members::recycle(list);
    EXPECT_TRUE(list.is_null());
}

TEST(JsonMembers, AssignStringReplacesAnyValue)
{
    Json value = 5;
    assignString(value, "now text");
    EXPECT_EQ(value, "now text");
    // An empty text must still leave a string, not null.
    assignString(value, "");
    EXPECT_EQ(value, "");
}

// setError fills what the dispatcher sends, whatever the reply held before.
TEST(JsonMembers, SetErrorOverwritesBothFields)
{
    Json reply = {{"ack", "1"}, {"err", "stale"}, {"msg", 7}};
    setError(reply, ErrorCode::CodeUnavailable);
    // Only err and msg are replaced; ack stays, so the answer can still be matched to its request.
    EXPECT_EQ(reply, (Json{{"ack", "1"}, {"err", 103}, {"msg", "命令码不可用!"}}));
    Json fresh;
    setError(fresh, ErrorCode::Ok);
    EXPECT_EQ(fresh, (Json{{"err", 0}, {"msg", "完成"}}));
}

}  // namespace
