#include "core/FixedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A pooled type of its own, so that the tests see the pool from its empty start.
struct PoolNode : public FixedPool<PoolNode, 128> {
	int owner = 0;
	int serial = 0;
	char payload[40] = {};
};

const size_t Slot = sizeof(PoolNode);

// Allocates count nodes in order; the caller deletes them.
std::vector<PoolNode *> allocate(int count) {
	std::vector<PoolNode *> nodes;
	for (int i = 0; i < count; i++) nodes.push_back(new PoolNode);
	return nodes;
}

void release(std::vector<PoolNode *> &nodes) {
	for (PoolNode *node : nodes) delete node;
	nodes.clear();
}

class FixedPoolTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(PoolNode::getNumLive(), 0); }
	void TearDown() override { EXPECT_EQ(PoolNode::getNumLive(), 0); }
};

// Blocks of 128 consecutive slots; the record table grows 0, 1, 2, 4 as blocks appear.
TEST_F(FixedPoolTest, BlocksAndTableGrowWithLiveSlots) {
	struct Step {
		int live;
		int blocks;
		int capacity;
	};
	const Step steps[] = {{1, 1, 1}, {128, 1, 1}, {129, 2, 2}, {256, 2, 2}, {257, 3, 4}, {513, 5, 7}};
	std::vector<PoolNode *> nodes;
	for (const Step &step : steps) {
		while ((int)nodes.size() < step.live) nodes.push_back(new PoolNode);
		SCOPED_TRACE(step.live);
		EXPECT_EQ(PoolNode::getNumLive(), step.live);
		EXPECT_EQ(PoolNode::getNumBlocks(), step.blocks);
		EXPECT_EQ(PoolNode::getTableCapacity(), step.capacity);
	}
	for (int i = 0; i < 128; i++) EXPECT_EQ((char *)nodes[i], (char *)nodes[0] + i * Slot) << i;
	release(nodes);
}

// The last release frees every block and the table; the next allocation starts over.
TEST_F(FixedPoolTest, LastReleaseEmptiesThePool) {
	std::vector<PoolNode *> nodes = allocate(300);
	release(nodes);
	EXPECT_EQ(PoolNode::getNumBlocks(), 0);
	EXPECT_EQ(PoolNode::getTableCapacity(), 0);
	PoolNode *node = new PoolNode;
	EXPECT_EQ(PoolNode::getNumBlocks(), 1);
	EXPECT_EQ(PoolNode::getTableCapacity(), 1);
	delete node;
}

// A block's free chain is last in, first out.
TEST_F(FixedPoolTest, FreeSlotsComeBackLastInFirstOut) {
	std::vector<PoolNode *> nodes = allocate(20);
	PoolNode *slot5 = nodes[5];
	PoolNode *slot9 = nodes[9];
	delete slot5;
	delete slot9;
	PoolNode *first = new PoolNode;
	PoolNode *second = new PoolNode;
	EXPECT_EQ(first, slot9);
	EXPECT_EQ(second, slot5);
	nodes[5] = second;
	nodes[9] = first;
	release(nodes);
}

// A slot of block 0 released while the last release went to block 2 is found by the search and
// handed out again once the newest block is full.
TEST_F(FixedPoolTest, ReleaseFindsItsBlockAwayFromTheLastOne) {
	std::vector<PoolNode *> nodes = allocate(3 * 128);
	ASSERT_EQ(PoolNode::getNumBlocks(), 3);
	PoolNode *in_block2 = nodes[2 * 128 + 7];
	PoolNode *in_block0 = nodes[3];
	delete in_block2;
	delete in_block0;
	EXPECT_EQ(PoolNode::getNumLive(), 3 * 128 - 2);
	PoolNode *again2 = new PoolNode;
	PoolNode *again0 = new PoolNode;
	EXPECT_EQ(again2, in_block2);
	EXPECT_EQ(again0, in_block0);
	EXPECT_EQ(PoolNode::getNumBlocks(), 3);
	nodes[2 * 128 + 7] = again2;
	nodes[3] = again0;
	release(nodes);
}

// Released slots of early blocks are reused before a new block is made.
TEST_F(FixedPoolTest, EarlierFreeSlotsAreFilledFirst) {
	std::vector<PoolNode *> nodes = allocate(4 * 128);
	PoolNode *a = nodes[10], *b = nodes[128 + 20];
	delete b;
	delete a;
	nodes[10] = new PoolNode;
	nodes[128 + 20] = new PoolNode;
	EXPECT_EQ(nodes[10], a);
	EXPECT_EQ(nodes[128 + 20], b);
	EXPECT_EQ(PoolNode::getNumBlocks(), 4);
	release(nodes);
}

// Threads allocating and releasing at once never hold the same slot: each stamps its slots and
// finds the stamps intact before it releases them.
TEST_F(FixedPoolTest, ThreadsNeverShareASlot) {
	const int Threads = 4;
	const int Rounds = 300;
	const int Batch = 100;
	std::atomic<int> broken(0);
	std::vector<std::thread> threads;
	for (int t = 1; t <= Threads; t++) {
		threads.emplace_back([t, &broken]() {
			for (int round = 0; round < Rounds; round++) {
				std::vector<PoolNode *> nodes;
				for (int i = 0; i < Batch; i++) {
					PoolNode *node = new PoolNode;
					node->owner = t;
					node->serial = i;
					nodes.push_back(node);
				}
				for (int i = 0; i < Batch; i++) {
					if (nodes[i]->owner != t || nodes[i]->serial != i) broken++;
				}
				for (PoolNode *node : nodes) delete node;
			}
		});
	}
	for (std::thread &thread : threads) thread.join();
	EXPECT_EQ(broken.load(), 0);
}

} // namespace
