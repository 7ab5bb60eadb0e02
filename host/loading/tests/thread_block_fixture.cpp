// A library with a large zeroed thread-local block: its TLS segment reaches
// past the memory of the segment that holds its initial image.
thread_local char block[1 << 16];
extern "C" char* Block() { return block; }
