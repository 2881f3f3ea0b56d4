#pragma once
// Waiting for the transfer core in the network tests: for a completion's answer, and for every transfer
// to be over (what a test leaves running would answer into the next one).

#include "platform/core/Error.h"
#include "platform/net/TransferCore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace tavlora::test {

// Waits until a completion has put its answer in slot; empty (and a failed expectation) when none came.
template <class T>
std::optional<Result<T>> waitFor(std::optional<Result<T>>& slot, int ms = 20000)
{
    EXPECT_TRUE(waitUntil([&] { return slot.has_value(); }, ms));
    return slot;
}

// The answer a completion put in slot, or an error that says none came in time.
template <class T>
Result<T> answerOf(std::optional<Result<T>>& slot, int ms = 20000)
{
    if (std::optional<Result<T>> got = waitFor(slot, ms))
        return std::move(*got);
    return Error(QStringLiteral("test"), 0, QStringLiteral("no answer in time"));
}

// Every transfer has ended: the core has none left, answered or cancelled.
inline bool idle(int ms = 30000)
{
    return waitUntil([] { return net::TransferCore::shared().activeCount() == 0; }, ms);
}

} // namespace tavlora::test
