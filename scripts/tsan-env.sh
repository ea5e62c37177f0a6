# ThreadSanitizer settings shared by the test run and the stress program: stop at the first
# report with a failing exit code, and take the few suppressions outside the project's code.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=$root/tests/tsan.supp"
