#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/com/admission/admission.h"
#include "xerror/xerror.h"

namespace frame_admission_test {
namespace {

TEST(ListGate, HoldsTheBoundQueuesTheNextAndRefusesPastTheQueue) {
    admission::Gate gate;
    admission::Turn first = gate.Enter(2, 1);
    admission::Turn second = gate.Enter(2, 1);
    std::atomic<bool> entered{false};
    std::thread third([&] {
        admission::Turn turn = gate.Enter(2, 1);
        entered = true;
    });
    while (gate.Waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(entered);
    EXPECT_EQ(gate.Inside(), 2);
    try {
        gate.Enter(2, 1);
        ADD_FAILURE() << "a list past the queue was let in";
    } catch (const xerror::Error& e) {
        EXPECT_TRUE(e == xerror::SERVICE_BUSY);
    }
    first.Leave();  // its place goes to the one waiting
    third.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(gate.Inside(), 1);
    second.Leave();
    EXPECT_EQ(gate.Inside(), 0);
    EXPECT_EQ(gate.Waiting(), 0);
}

TEST(ListGate, NoBoundNeverWaits) {
    admission::Gate gate;
    admission::Turn a = gate.Enter(0, 0), b = gate.Enter(0, 0), c = gate.Enter(0, 0);
    EXPECT_EQ(gate.Inside(), 3);
}

}  // namespace
}  // namespace frame_admission_test
