#include "core/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ruxo {
namespace {

TEST(Status, SuccessAndFailure) {
    EXPECT_TRUE(Status().ok());
    EXPECT_TRUE(Status::Ok());
    EXPECT_EQ(Status::Ok().code(), 0);
    EXPECT_TRUE(Status::Ok().message().empty());

    const Status failed = Status::Error("disk full", 28);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.code(), 28);
    EXPECT_EQ(failed.message(), "disk full");
    // A failure without a code is still a failure, also when made with 0.
    EXPECT_EQ(Status::Error("no code").code(), -1);
    EXPECT_FALSE(Status::Error("zero", 0).ok());
}

TEST(Expected, ValueOrWhyNot) {
    Expected<std::string> v(std::string("text"));
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value(), "text");
    EXPECT_EQ(v->size(), 4u);
    EXPECT_TRUE(v.status().ok());

    Expected<std::unique_ptr<int>> e(Status::Error("missing file", 2));
    EXPECT_FALSE(e);
    EXPECT_EQ(e.status().code(), 2);
    EXPECT_EQ(e.status().message(), "missing file");

    // An ok Status holds no value, so it cannot stand for one.
    Expected<int> bad(Status::Ok());
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.status().ok());
}

}  // namespace
}  // namespace ruxo
