#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        gate.Enter(2, 1, std::chrono::milliseconds(20));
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

// A list that finds the queue full waits for a place in it within the bound, and takes its turn
// when one comes, in place of an answer of SERVICE_BUSY.
TEST(ListGate, AFullQueueIsWaitedForWithinTheBound) {
    admission::Gate gate;
    admission::Turn inside = gate.Enter(1, 1);
    std::atomic<int> entered{0};
    std::thread queued([&] {
        admission::Turn turn = gate.Enter(1, 1);
        ++entered;
    });
    while (gate.Waiting() < 1) std::this_thread::yield();
    std::atomic<bool> refused{false};
    std::thread late([&] {
        try {
            admission::Turn turn = gate.Enter(1, 1, std::chrono::seconds(30));
            ++entered;
        } catch (const xerror::Error& e) {
            refused = e == xerror::SERVICE_BUSY;
        }
    });
    while (gate.WaitingForRoom() < 1) std::this_thread::yield();
    inside.Leave();  // the queued one goes in; the late one takes its place in the queue
    queued.join();
    late.join();
    EXPECT_FALSE(refused);
    EXPECT_EQ(entered, 2);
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
