// How fast transfers move memory, and that a zero-copy map moves none.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench.h"

namespace quarn_bench {
namespace {

constexpr size_t kSize = 64 << 20;
constexpr int kRuns = 9;

// Both vectors are filled as they are built, so their pages are present before the timing starts
// and the figure is that of the copy alone.
double MeasureMemcpy(size_t size) {
    const std::vector<char> source(size, 1);
    std::vector<char> destination(size);
    return Measure(kRuns,
                   [&] {
                       std::memcpy(destination.data(), source.data(), size);
                       Consume(destination.data());
                   })
        .median;
}

// The clFinish belongs to the timed work: the commands may return before the device has run them,
// and the time should cover the whole transfer.
double MeasureCommand(const Session& session, const std::function<cl_int()>& enqueue) {
    return Measure(kRuns,
                   [&] {
                       Check(enqueue());
                       session.Finish();
                   })
        .median;
}

const Benchmark kBuffers("buffers", [](Session& session) {
    std::vector<char> host(kSize, 1);
    const auto source = session.MakeBuffer(kSize, CL_MEM_COPY_HOST_PTR, host.data());
    const auto target = session.MakeBuffer(kSize);
    const cl_command_queue queue = session.Queue();
    // Measured once and used as the baseline of the four copies, reads and writes below.
    const double copying = MeasureMemcpy(kSize);

    const double copy = MeasureCommand(session, [&] {
        return clEnqueueCopyBuffer(queue, source.get(), target.get(), 0, 0, kSize, 0, nullptr, nullptr);
    });
    Report("copy of a 64 MiB buffer", copy, "memcpy", copying, 2);
    const double read = MeasureCommand(session, [&] {
        return clEnqueueReadBuffer(queue, source.get(), CL_FALSE, 0, kSize, host.data(), 0, nullptr, nullptr);
    });
    Report("read of a 64 MiB buffer", read, "memcpy", copying, 2);
    const double write = MeasureCommand(session, [&] {
        return clEnqueueWriteBuffer(queue, target.get(), CL_FALSE, 0, kSize, host.data(), 0, nullptr, nullptr);
    });
    Report("write of a 64 MiB buffer", write, "memcpy", copying, 2);
    // This one first copies the data into a block of its own, so that it can return before the GPU has run. That block
    // is the one of the write before, which has retired: fresh pages from the system would cost several times the copy.
    const double blockingWrite = MeasureCommand(session, [&] {
        return clEnqueueWriteBuffer(queue, target.get(), CL_TRUE, 0, kSize, host.data(), 0, nullptr, nullptr);
    });
    Report("blocking write of a 64 MiB buffer", blockingWrite, "memcpy", copying, 2);

    const double fill = MeasureCommand(session, [&] {
        // A pattern of one byte makes the fill do the same work as the memset it is compared with.
        return clEnqueueFillBuffer(queue, target.get(), host.data(), 1, 0, kSize, 0, nullptr, nullptr);
    });
    const Timing setting = Measure(kRuns, [&] {
        std::memset(host.data(), 2, kSize);
        Consume(host.data());
    });
    Report("fill of a 64 MiB buffer", fill, "memset", setting.median, 2);
});

// A program that streams its data writes it with blocking writes, one after another and with no wait between them.
// Each returns once its data is copied, so the copies pile up unless those that the GPU has done give their blocks
// back, which then serve the next ones.
class BlockingWrites {
public:
    // m_host is declared before m_target and so is built first; the buffer's initializer reads its
    // data.
    explicit BlockingWrites(const Session& session)
        : m_session(session),
          m_host(kSize, 1),
          m_target(session.MakeBuffer(kSize, CL_MEM_COPY_HOST_PTR, m_host.data())) {}

    // Does not wait for the GPU. The benchmarks call Finish on the session after their last write.
    void Write() const {
        Check(clEnqueueWriteBuffer(m_session.Queue(), m_target.get(), CL_TRUE, 0, kSize, m_host.data(), 0, nullptr,
                                   nullptr));
    }

private:
    // Held by reference, so the session must outlive this object.
    const Session& m_session;
    std::vector<char> m_host;
    Owned<cl_mem> m_target;
};

const Benchmark kWriteLoop("write-loop", [](Session& session) {
    constexpr int kWrites = 20;
    const BlockingWrites writes(session);
    // Comes after the host data and the target buffer exist, so that both count in `before` and
    // only what the writes add shows as growth.
    ResetPeakResident();
    const double before = ResidentBytes();
    for (int i = 0; i < kWrites; ++i) writes.Write();
    // Read before Finish, while copies may still be waiting. The goal of 5 allows 320 MiB, where
    // 20 copies kept at once would take 1,280 MiB.
    const double growth = PeakResidentBytes() - before;
    session.Finish();
    Report("peak growth over 20 blocking writes", growth, "one 64 MiB write", kSize, 5, Unit::Bytes);
});

const Benchmark kWriteBurst("write-burst", [](Session& session) {
    constexpr int kWrites = 7;
    const BlockingWrites writes(session);
    const double copying = MeasureMemcpy(kSize);
    // Larger than any measured time, so the first write replaces it.
    double best = HUGE_VAL;
    for (int i = 0; i < kWrites; ++i) {
        const auto start = std::chrono::steady_clock::now();
        writes.Write();
        // There is no warm-up here; taking the minimum keeps slow first writes out of the figure.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    session.Finish();
    Report("best of 7 blocking writes in a row", best, "memcpy", copying, 2);
});

const Benchmark kImage("image", [](Session& session) {
    constexpr size_t kSide = 2048;
    std::vector<cl_uint> host(kSide * kSide, 1);
    const cl_image_format format{CL_RGBA, CL_UNORM_INT8};
    // The fields left out become zero; a row pitch of zero says that the host's rows follow one
    // another without gaps.
    const cl_image_desc desc{.image_type = CL_MEM_OBJECT_IMAGE2D, .image_width = kSide, .image_height = kSide};
    cl_int code;
    const Owned<cl_mem> image(
        clCreateImage(session.Context(), CL_MEM_COPY_HOST_PTR, &format, &desc, host.data(), &code), clReleaseMemObject);
    Check(code);

    const size_t origin[] = {0, 0, 0};
    // A 2D image still needs a depth of 1, since a region with a zero in it is invalid.
    const size_t region[] = {kSide, kSide, 1};
    const double read = MeasureCommand(session, [&] {
        return clEnqueueReadImage(session.Queue(), image.get(), CL_FALSE, origin, region, 0, 0, host.data(), 0, nullptr,
                                  nullptr);
    });
    // 2048 * 2048 pixels of 4 bytes make 16 MiB, the size that the memcpy moves too.
    Report("read of a 2048 x 2048 RGBA8 image", read, "memcpy", MeasureMemcpy(host.size() * sizeof(cl_uint)), 6);
});

const Benchmark kMap("map", [](Session& session) {
    // The buffer is made outside the timed work and released when the lambda returns, so neither
    // counts.
    const auto mapAndUnmap = [&](size_t size) {
        const auto buffer = session.MakeBuffer(size);
        return Measure(2'000,
                       [&] {
                           cl_int code;
                           void* mapped = clEnqueueMapBuffer(session.Queue(), buffer.get(), CL_TRUE, CL_MAP_WRITE, 0,
                                                             size, 0, nullptr, nullptr, &code);
                           Check(code);
                           // Not waited for here. The queue runs in order, so the blocking map of
                           // the next round waits for this unmap and its cost still enters the
                           // figures.
                           Check(clEnqueueUnmapMemObject(session.Queue(), buffer.get(), mapped, 0, nullptr, nullptr));
                       })
            .median;
    };
    // Sizes 16,384 times apart may differ by a quarter at most, which leaves no room for a copy of
    // the contents.
    Report("map of a 64 MiB zero-copy buffer", mapAndUnmap(kSize), "of a 4 KiB one", mapAndUnmap(4 << 10), 1.25);
});

}  // namespace
}  // namespace quarn_bench
