// A library whose start-up code faults: the system's loader runs it while
// opening the file, before any check of the host can look at the records.
namespace {
int Fault() {
  volatile int* volatile target = nullptr;
  *target = 1;
  return 0;
}
[[maybe_unused]] const int started = Fault();
}  // namespace
