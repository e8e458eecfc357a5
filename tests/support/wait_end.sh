# Sourced by the display test helpers: waits, bounded (a sanitizer build on a
# busy machine ends slowly), until the program under test ($pid) has ended
# without an error; the argument, when given, names what should have ended it.
wait_end() {
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1)); [ "$n" -gt 600 ] && fail "the program did not end${1:+ after $1}"
    sleep 0.05
  done
  wait "$pid" || fail "the program ended with an error${1:+ after $1}"
}
