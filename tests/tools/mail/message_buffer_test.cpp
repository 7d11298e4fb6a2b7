// The message buffer keeps its budget: every byte taken is counted, bytes past the budget are
// dropped, and only then is the message cut.
#include "tools/mail/message_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pelmix::mail::MessageBuffer;

TEST(MessageBuffer, KeepsToItsBudgetAndCountsEveryByte) {
  MessageBuffer buffer(10);
  buffer.Take("abcd");
  buffer.Take("");
  buffer.Take("efghij");  // exactly full is not cut
  EXPECT_EQ(buffer.bytes(), "abcdefghij");
  EXPECT_FALSE(buffer.cut());
  buffer.Take("k");
  buffer.Take("lmnop");
  EXPECT_EQ(buffer.bytes(), "abcdefghij");
  EXPECT_TRUE(buffer.cut());
  EXPECT_EQ(buffer.inputBytes(), 16u);

  MessageBuffer straddling(5);
  straddling.Take("abc");
  straddling.Take("defgh");  // cut inside a piece: its head is kept
  EXPECT_EQ(straddling.bytes(), "abcde");
  EXPECT_TRUE(straddling.cut());
  EXPECT_EQ(straddling.inputBytes(), 8u);
}

TEST(MessageBuffer, DropBackAndClear) {
  MessageBuffer buffer(100);
  buffer.index = 3;
  buffer.Take("body\n\n");
  buffer.DropBack(1);  // an mbox separator: never the message's
  EXPECT_EQ(buffer.bytes(), "body\n");
  EXPECT_EQ(buffer.inputBytes(), 5u);
  buffer.DropBack(50);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.inputBytes(), 0u);

  MessageBuffer full(2);
  full.index = 7;
  full.Take("xyz");
  full.Clear();
  EXPECT_EQ(full.index, 0u);
  EXPECT_FALSE(full.cut());
  EXPECT_EQ(full.inputBytes(), 0u);
  full.Take("uv");  // the same budget again
  EXPECT_FALSE(full.cut());
  EXPECT_EQ(full.budget(), 2u);
}

}  // namespace
