// The order in which the worker calls event callbacks that are due together. It follows the callbacks' records in
// memory, so this program decides where each record goes: while the test thread names a place, whatever it allocates
// comes from that place of an arena, whose places lie in ascending order.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>

#include "support/events.h"
#include "support/start_up.h"

namespace {

// Place 0 serves the callback that holds up the worker, places 1 to 6 the registrations whose
// order is tested.
constexpr size_t kPlaces = 8, kPlaceSize = 64 * 1024;

// It has static storage, so the counts in `used` are zero before any constructor runs and may
// already call `operator new`. Place p starts p * 65536 bytes into the array, so a block of a
// lower place has the lower address.
struct Arena {
    alignas(64) std::byte bytes[kPlaces][kPlaceSize];
    size_t used[kPlaces];

    // Null lies outside the array, so `Free` hands it on to `std::free`, which accepts it.
    bool Holds(const void* block) const {
        const auto* byte = static_cast<const std::byte*>(block);
        return byte >= &bytes[0][0] && byte < &bytes[0][0] + sizeof(bytes);
    }
} TheArena;

// Negative means the ordinary heap. Being per thread, it leaves the worker's allocations on the
// heap even while the test thread names a place.
thread_local int PlaceInUse = -1;

// Within a place it only moves forward: with 20 bytes used and an alignment of 16, the next block
// starts at 32. A full place gives null, which `OrThrow` turns into `std::bad_alloc`.
void* Allocate(size_t size, std::align_val_t alignment) {
    const auto align = std::max(static_cast<size_t>(alignment), alignof(std::max_align_t));
    if (PlaceInUse < 0) {
        void* block = nullptr;
        // For a size of 0, `posix_memalign` may give null, which would look like a failure, so one
        // byte is asked for.
        return posix_memalign(&block, align, size == 0 ? 1 : size) == 0 ? block : nullptr;
    }
    size_t& used = TheArena.used[PlaceInUse];
    const size_t start = (used + align - 1) / align * align;
    if (start + size > kPlaceSize) return nullptr;
    used = start + size;
    return &TheArena.bytes[PlaceInUse][start];
}

// Arena blocks are not reclaimed, so the second run of the test goes on behind the first in each
// place. The order between places is unaffected.
void Free(void* block) {
    if (!TheArena.Holds(block)) std::free(block);
}

void* OrThrow(void* block) { return block ? block : throw std::bad_alloc(); }

constexpr std::align_val_t kPlain{alignof(std::max_align_t)};

}  // namespace

void* operator new(size_t size) { return OrThrow(Allocate(size, kPlain)); }
void* operator new[](size_t size) { return OrThrow(Allocate(size, kPlain)); }
void* operator new(size_t size, std::align_val_t align) { return OrThrow(Allocate(size, align)); }
void* operator new[](size_t size, std::align_val_t align) { return OrThrow(Allocate(size, align)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Allocate(size, align);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Free(block); }

namespace quarn_test {
namespace {

struct Call {
    int place;
    cl_int status;

    friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& call, std::ostream* out) { *out << "place " << call.place << ": " << call.status; }

// The worker adds while the test thread polls. `Calls` returns a copy made under the lock, so the
// caller compares it without holding one.
class CallLog {
public:
    void Add(Call call) {
        const std::scoped_lock lock(m_mutex);
        m_calls.push_back(call);
    }
    std::vector<Call> Calls() {
        const std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

struct Registration {
    int place;
    CallLog* log;

    static void CL_CALLBACK Run(cl_event, cl_int status, void* self) {
        const Registration& registration = *static_cast<Registration*>(self);
        registration.log->Add({registration.place, status});
    }
};

// The place is named for the length of this one call, so nothing else the test allocates lands in
// the arena.
cl_int RegisterAt(int place, cl_event event, cl_int type, void (*notify)(cl_event, cl_int, void*), void* data) {
    PlaceInUse = place;
    const cl_int code = clSetEventCallback(event, type, notify, data);
    PlaceInUse = -1;
    return code;
}

class EventCallbacks : public testing::TestWithParam<bool> {};

// A pass of the worker finds them all due at once: a callback in the lowest place holds it up until then.
TEST_P(EventCallbacks, ThatAreDueTogetherRunInTheOrderOfTheirRecords) {
    // Holds up the worker. The registrations below come while it does, and must not wait for it.
    struct Gate {
        std::promise<void> holding, released;
        std::atomic<bool> releasedInTime = false;
    } gate;
    // The wait is bounded: if a registration did wait for the worker, the test would fail on
    // `releasedInTime` instead of hanging.
    const auto hold = [](cl_event, cl_int, void* data) {
        Gate& gate = *static_cast<Gate*>(data);
        gate.holding.set_value();
        const auto wait = gate.released.get_future().wait_for(std::chrono::seconds(30));
        gate.releasedInTime = wait == std::future_status::ready;
    };
    CallLog log;
    std::vector<Registration> data;
    // Made after what the callbacks use, so that its worker is gone before that is.
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.EnablePollingMode = GetParam(); });
    const Harness harness;
    const DigitLog digits(harness);

    // A user event starts out as CL_SUBMITTED, so this callback is due at once.
    ASSERT_CL(RegisterAt(0, harness.MakeUserEvent(), CL_SUBMITTED, hold, &gate));
    gate.holding.get_future().wait();

    const Owned<cl_event> a = harness.MakeUserEvent(), b = harness.MakeUserEvent();
    // It waits for `a`, so none of its callbacks can be due before `a` is completed below.
    const Owned<cl_event> command = digits.Append(harness.queue, 1, {a});
    // The places follow neither the order of registration nor that of events or types, so only an
    // order by address gives 1 to 6.
    const struct {
        int place;
        cl_event event;
        cl_int type;
    } registrations[] = {{3, a, CL_COMPLETE}, {1, command, CL_RUNNING}, {6, b, CL_SUBMITTED},
                         {2, b, CL_COMPLETE}, {5, a, CL_SUBMITTED},     {4, command, CL_COMPLETE}};
    // The callbacks get the addresses of the elements, so the vector must not grow and move them.
    data.reserve(std::size(registrations));
    for (const auto& [place, event, type] : registrations) {
        data.push_back({place, &log});
        ASSERT_CL(RegisterAt(place, event, type, Registration::Run, &data.back()));
    }
    ASSERT_CL(clSetUserEventStatus(b, -5));
    ASSERT_CL(clSetUserEventStatus(a, CL_COMPLETE));
    // The queue finishes while the worker is still held, and the empty log shows that no callback
    // has run by then.
    ASSERT_CL(clFinish(harness.queue));
    ASSERT_EQ(digits.Read(), 1u);
    EXPECT_TRUE(log.Calls().empty());

    gate.released.set_value();
    ASSERT_TRUE(Eventually([&] { return log.Calls().size() == std::size(registrations); }));
    EXPECT_TRUE(gate.releasedInTime);
    // Each callback gets the status its event has reached, not the one it was registered for:
    // place 5 asked for CL_SUBMITTED and gets CL_COMPLETE, and both callbacks of `b` get its
    // error, -5.
    EXPECT_EQ(
        log.Calls(),
        (std::vector<Call>{{1, CL_COMPLETE}, {2, -5}, {3, CL_COMPLETE}, {4, CL_COMPLETE}, {5, CL_COMPLETE}, {6, -5}}));
}

INSTANTIATE_TEST_SUITE_P(, EventCallbacks, testing::Bool(),
                         [](const auto& info) { return info.param ? "InPollingMode" : "WithCompletionEvents"; });

}  // namespace
}  // namespace quarn_test
