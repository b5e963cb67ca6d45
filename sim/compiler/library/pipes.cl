// The functions behind Clang's pipe built-ins.
//
// Walkers run one after another, so a pipe is never read and written at the same time. A reservation can therefore
// move the pipe's end at once, and a commit has nothing left to do.
#include "library.clh"

// The control block, followed by the packets. The positions count modulo twice the capacity, which tells a full pipe
// from an empty one.
typedef struct {
    uint capacityPlusOne;  // the only word that the runtime sets
    volatile uint readPosition;
    volatile uint writePosition;
    uint unused[29];
    uchar packets[];
} Pipe;

// The position of the first reserved packet.
typedef private uint* Reservation;
#define NO_RESERVATION ((Reservation)UINT_MAX)

static uint Capacity(global Pipe* ring) { return ring->capacityPlusOne - 1; }

static uint Distance(global Pipe* ring, uint from, uint to) {
    return to >= from ? to - from : to + 2 * Capacity(ring) - from;
}

static Reservation Reserve(global Pipe* ring, uint count, bool toWrite) {
    volatile global uint* end = toWrite ? &ring->writePosition : &ring->readPosition;
    for (;;) {
        const uint position = *end;
        const uint available = toWrite ? Capacity(ring) - Distance(ring, ring->readPosition, position)
                                       : Distance(ring, position, ring->writePosition);
        if (count > available) return NO_RESERVATION;
        if (atomic_cmpxchg(end, position, (position + count) % (2 * Capacity(ring))) == position)
            return (Reservation)position;
    }
}

static Reservation ReserveForGroup(global Pipe* ring, uint count, bool toWrite) {
    return (Reservation)work_group_broadcast(get_local_linear_id() == 0 ? (uint)Reserve(ring, count, toWrite) : 0, 0);
}

static global uchar* Packet(global Pipe* ring, Reservation reservation, uint index, uint size) {
    return ring->packets + ((uint)reservation + index) % Capacity(ring) * size;
}

int __read_pipe_4(global Pipe* ring, Reservation reservation, uint index, void* packet, uint size, uint alignment) {
    if (reservation == NO_RESERVATION) return -1;
    __builtin_memcpy(packet, Packet(ring, reservation, index, size), size);
    return 0;
}

int __write_pipe_4(global Pipe* ring, Reservation reservation, uint index, void* packet, uint size, uint alignment) {
    if (reservation == NO_RESERVATION) return -1;
    __builtin_memcpy(Packet(ring, reservation, index, size), packet, size);
    return 0;
}

#define PIPE_END(verb, toWrite, access)                                                                              \
    int __##verb##_pipe_2(global Pipe* ring, void* packet, uint size, uint alignment) {                              \
        return __##verb##_pipe_4(ring, Reserve(ring, 1, toWrite), 0, packet, size, alignment);                       \
    }                                                                                                                \
    Reservation __reserve_##verb##_pipe(global Pipe* ring, uint count, uint size, uint alignment) {                  \
        return Reserve(ring, count, toWrite);                                                                        \
    }                                                                                                                \
    Reservation __work_group_reserve_##verb##_pipe(global Pipe* ring, uint count, uint size, uint alignment) {       \
        return ReserveForGroup(ring, count, toWrite);                                                                \
    }                                                                                                                \
    void __commit_##verb##_pipe(global Pipe* ring, Reservation reservation, uint size, uint alignment) {}            \
    void __work_group_commit_##verb##_pipe(global Pipe* ring, Reservation reservation, uint size, uint alignment) {} \
    uint __get_pipe_max_packets_##access(global Pipe* ring, uint size, uint alignment) { return Capacity(ring); }    \
    uint __get_pipe_num_packets_##access(global Pipe* ring, uint size, uint alignment) {                             \
        return Distance(ring, ring->readPosition, ring->writePosition);                                              \
    }
PIPE_END(read, false, ro)
PIPE_END(write, true, wo)

BUILTIN bool is_valid_reserve_id(reserve_id_t reservation) { return HANDLE(reservation) != (uint)NO_RESERVATION; }
