// Does nothing. The command streams give its code to the GPU as the system routine.
kernel void DummyKernel(void) {}
