// Anchors the native front-end library while its window code grows in src/shell/native/.
namespace pm::shell::native {
int native_front_end_version() { return 1; }
}  // namespace pm::shell::native
