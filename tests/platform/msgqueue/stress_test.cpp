// Many threads posting and sending at once to windows on several pumping threads, some of whose
// handlers send on to another pumping thread. Bounded in size; meant for ThreadSanitizer as much
// as for the counts it checks.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "tests/platform/msgqueue/window_thread.h"

namespace msgqueue {
namespace {

constexpr int kReceivers = 3;
constexpr int kSenders = 6;
constexpr int kRounds = 300;

constexpr std::uint32_t kPost = WM_USER + 1;   // wparam: sender, lparam: sequence number
constexpr std::uint32_t kSend = WM_USER + 2;   // answered with wparam + 1
constexpr std::uint32_t kRelay = WM_USER + 3;  // sent on as kSend to the receiver lparam

struct Receiver {
  std::mutex mutex;
  std::map<WParam, std::vector<LParam>> posts_by_sender;  // guarded by mutex
};

TEST(MessageQueueStress, ManyThreadsPostingAndSendingLoseNothingAndNeverDeadlock) {
  Receiver receivers[kReceivers];
  std::atomic<WindowId> receiver_ids[kReceivers];
  std::vector<std::unique_ptr<testing::WindowThread>> threads;
  for (int r = 0; r < kReceivers; ++r) {
    threads.push_back(std::make_unique<testing::WindowThread>([&, r](const Message& message) {
      switch (message.number) {
        case kPost: {
          std::lock_guard lock(receivers[r].mutex);
          receivers[r].posts_by_sender[message.wparam].push_back(message.lparam);
          return LResult{0};
        }
        case kSend:
          return static_cast<LResult>(message.wparam) + 1;
        case kRelay:
          // Other receivers relay to this one at the same time: both sides wait in a send.
          return send_message(receiver_ids[message.lparam], kSend, message.wparam).value_or(-1);
      }
      return LResult{-2};
    }));
    receiver_ids[r] = threads.back()->id();
  }

  std::atomic<int> wrong_answers = 0;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // Half the senders own a queue, so their waits take the dispatching path.
      std::unique_ptr<MessageQueue> own = s % 2 == 0 ? MessageQueue::create() : nullptr;
      std::mt19937 random(1234 + s);
      std::uniform_int_distribution<int> pick(0, kReceivers - 1);
      for (int round = 0; round < kRounds; ++round) {
        const int to = pick(random);
        const int via = pick(random);
        if (!post_message(receiver_ids[to], kPost, s, round)) ++wrong_answers;
        const WParam value = static_cast<WParam>(s * kRounds + round);
        if (send_message(receiver_ids[to], kSend, value) != static_cast<LResult>(value) + 1) {
          ++wrong_answers;
        }
        if (round % 3 == 0 &&
            send_message(receiver_ids[via], kRelay, value, to) != static_cast<LResult>(value) + 1) {
          ++wrong_answers;
        }
      }
    });
  }
  for (std::thread& sender : senders)
    sender.join();
  // Each receiver handles its WM_CLOSE after every post that came before it.
  threads.clear();

  EXPECT_EQ(wrong_answers, 0);
  int posts = 0;
  for (Receiver& receiver : receivers) {
    for (const auto& [sender, sequence] : receiver.posts_by_sender) {
      posts += static_cast<int>(sequence.size());
      EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end())) << "sender " << sender;
    }
  }
  EXPECT_EQ(posts, kSenders * kRounds);
}

}  // namespace
}  // namespace msgqueue
