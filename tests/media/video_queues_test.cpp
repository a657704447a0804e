// The pieces a playing file is made of, on their own: a seek's serial makes what was
// queued before it stale, a full ring refuses without losing what it holds, an abort
// wakes a waiting reader, a wake ends one wait with nothing (a sound track switch), a
// waiting sound track's queue keeps only its latest packets, the picture on screen
// stays in its ring until the next is taken, and the clock follows only its own serial.
#include "media/video_queues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// A packet of size bytes (duration 1) for the queue to take.
PacketPtr packetOf(int size) {
    PacketPtr pkt(av_packet_alloc());
    av_new_packet(pkt.get(), size);
    pkt->duration = 1;
    return pkt;
}

TEST(PacketQueue, ASeekStartsASerialAndDropsWhatWaitedAndAFullRingRefuses) {
    PacketQueue q;
    ASSERT_TRUE(packetQueueInit(q, 2));
    EXPECT_TRUE(packetQueuePut(q, packetOf(10).get()));
    EXPECT_TRUE(packetQueuePut(q, packetOf(20).get()));
    EXPECT_FALSE(packetQueuePut(q, packetOf(30).get())) << "a third packet in a ring of two";
    int count = 0;
    int64_t bytes = 0, duration = 0;
    packetQueueSizes(q, &count, &bytes, &duration);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes, 30);
    EXPECT_EQ(duration, 2);

    packetQueueFlush(q, 4.5, 2);  // a seek to 4.5 s
    packetQueueSizes(q, &count, &bytes, &duration);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bytes, 0);
    ASSERT_TRUE(packetQueuePut(q, packetOf(40).get()));
    PacketPtr got(av_packet_alloc());
    int serial = 0;
    double target = 0.0;
    ASSERT_EQ(packetQueueGet(q, got.get(), &serial, &target, false), 1);
    EXPECT_EQ(got->size, 40);
    EXPECT_EQ(serial, 2);
    EXPECT_DOUBLE_EQ(target, 4.5);
    EXPECT_EQ(packetQueueGet(q, got.get(), &serial, &target, false), 0) << "nothing waits";
    packetQueueDestroy(q);
}

TEST(PacketQueue, AWaitingTracksQueueKeepsItsLatestPacketsAndThoseWithoutATime) {
    PacketQueue q;
    ASSERT_TRUE(packetQueueInit(q, 8));
    for (int64_t pts : std::vector<int64_t>{0, 10, AV_NOPTS_VALUE, 20, 30, 40}) {
        PacketPtr pkt = packetOf(1);
        pkt->pts = pts;
        pkt->duration = 10;
        ASSERT_TRUE(packetQueuePut(q, pkt.get()));
    }
    auto heads = [&q] {
        std::vector<int64_t> out;
        PacketPtr pkt(av_packet_alloc());
        int serial = 0;
        double target = 0.0;
        while (packetQueueGet(q, pkt.get(), &serial, &target, false) == 1) {
            out.push_back(pkt->pts);
            av_packet_unref(pkt.get());
        }
        return out;
    };
    // Packets that end before 25 go, up to the first without a time, which stays.
    packetQueueDropOlder(q, 25, 8);
    int count = 0;
    int64_t bytes = 0, duration = 0;
    packetQueueSizes(q, &count, &bytes, &duration);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(bytes, 4);
    EXPECT_EQ(duration, 40);
    // At most two kept, the latest, whatever their time.
    packetQueueDropOlder(q, INT64_MIN, 2);
    EXPECT_EQ(heads(), (std::vector<int64_t>{30, 40}));
    packetQueueDestroy(q);
}

TEST(PacketQueue, AWakeEndsOneWaitWithNothing) {
    PacketQueue q;
    ASSERT_TRUE(packetQueueInit(q, 4));
    int result = 1;
    std::thread reader([&] {
        PacketPtr pkt(av_packet_alloc());
        int serial = 0;
        double target = 0.0;
        result = packetQueueGet(q, pkt.get(), &serial, &target, true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    packetQueueWake(q);
    reader.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(packetQueuePut(q, packetOf(5).get()));
    PacketPtr pkt(av_packet_alloc());
    int serial = 0;
    double target = 0.0;
    EXPECT_EQ(packetQueueGet(q, pkt.get(), &serial, &target, true), 1) << "the next wait takes the packet";
    packetQueueDestroy(q);
}

TEST(FrameQueue, AWakeEndsAWaitForRoomOnceAndAnAbortForGood) {
    FrameQueue f;
    ASSERT_TRUE(frameQueueInit(f, 1, false));
    frameQueuePush(f);  // full
    bool woken = false;
    QueuedFrame* slot = reinterpret_cast<QueuedFrame*>(1);
    std::thread writer([&] { slot = frameQueuePeekWritableOrWoken(f, &woken); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    frameQueueWake(f);
    writer.join();
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(woken);
    frameQueueNext(f);  // room again
    EXPECT_NE(frameQueuePeekWritableOrWoken(f, &woken), nullptr);
    EXPECT_FALSE(woken);
    frameQueueAbort(f);
    EXPECT_EQ(frameQueuePeekWritableOrWoken(f, &woken), nullptr);
    EXPECT_FALSE(woken) << "closed, not woken";
    frameQueueDestroy(f);
}

TEST(PacketQueue, AbortWakesAReaderWaitingForAPacket) {
    PacketQueue q;
    ASSERT_TRUE(packetQueueInit(q, 4));
    int result = 1;
    std::thread reader([&] {
        PacketPtr pkt(av_packet_alloc());
        int serial = 0;
        double target = 0.0;
        result = packetQueueGet(q, pkt.get(), &serial, &target, true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    packetQueueAbort(q);
    reader.join();
    EXPECT_LT(result, 0);
    EXPECT_FALSE(packetQueuePut(q, packetOf(1).get())) << "an aborted queue takes nothing";
    packetQueueDestroy(q);
}

TEST(FrameQueue, ThePictureOnScreenStaysUntilTheNextIsTaken) {
    FrameQueue f;
    ASSERT_TRUE(frameQueueInit(f, 3, true));
    for (int i = 0; i < 2; ++i) {
        QueuedFrame* slot = frameQueuePeekWritable(f);
        ASSERT_NE(slot, nullptr);
        slot->pts = i;
        frameQueuePush(f);
    }
    EXPECT_EQ(frameQueueRemaining(f), 2);
    EXPECT_DOUBLE_EQ(frameQueuePeek(f)->pts, 0.0);
    frameQueueNext(f);  // the first picture is taken: it is the one on screen now
    EXPECT_EQ(frameQueueRemaining(f), 1);
    EXPECT_DOUBLE_EQ(frameQueuePeekLast(f)->pts, 0.0);
    frameQueueNext(f);
    EXPECT_EQ(frameQueueRemaining(f), 0);
    EXPECT_DOUBLE_EQ(frameQueuePeekLast(f)->pts, 1.0);
    frameQueueAbort(f);
    EXPECT_EQ(frameQueuePeekWritable(f), nullptr) << "an aborted queue gives no slot";
    frameQueueDestroy(f);
}

TEST(Clock, FollowsOnlyItsOwnSerialAndStandsStillWhilePaused) {
    Clock c;
    clockSetPausedAt(c, 3.0, 2);  // a seek to 3 s starts serial 2
    EXPECT_DOUBLE_EQ(clockGet(c), 3.0);
    clockResume(c);
    const double now = videoNowSeconds();
    clockSetAt(c, 9.0, 1, now);  // sound from before the seek
    EXPECT_LT(clockGet(c), 4.0) << "a time of an older serial is not taken";
    clockSetAt(c, 3.5, 2, now);
    EXPECT_NEAR(clockGet(c), 3.5, 0.05);
    clockPause(c);
    const double paused = clockGet(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_DOUBLE_EQ(clockGet(c), paused);
}

}  // namespace
