// What a wait hands the GPU itself. Nobody may have flushed the queues that the commands it waits for depend on, and
// those that would submit them once their events are done, the context's worker and whoever else retires, may be held
// up by this very wait: the worker, or any thread that retires, when the wait runs in one of the callbacks that it
// runs.
#pragma once

namespace QUARN {

class COCLEvent;
class COCLHostCommandQueue;

// Gives the GPU what every queue can submit that the commands of `queue`, or the command of `event`, depend on: the
// queues of the events in their wait lists, and so on down through the wait lists of the commands that those queues
// hold. Each queue that it reaches counts with all that it has not retired, so it walks each queue once, and a user
// event ends the walk. Takes the event-map lock; the uses of the queues go only after it, so that a queue that a
// callback released meanwhile is destroyed outside it. A failure shows only in the events of the commands that it
// fails.
void SubmitQueuesAwaitedBy(COCLHostCommandQueue& queue);
void SubmitQueuesAwaitedBy(COCLEvent& event);

}  // namespace QUARN
