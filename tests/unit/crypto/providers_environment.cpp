// Every test of this binary runs with the providers the service loads at start-up.
#include <gtest/gtest.h>

#include "crypto/providers.hpp"

namespace {

class ProvidersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(Dovrel::loadCryptoProviders("/nonexistent")); }
};

const auto* const kProviders = ::testing::AddGlobalTestEnvironment(new ProvidersEnvironment);

}  // namespace
