# The bash side of the qelcall transcript runner (qelcall.cmake), for the tests that stay scripts
# because they start servers, put fake programs on PATH or check the files a run made. A script
# sets QELCALL to qelcall's path and sources this file.
#
#   qelcall_output CALLS [qelcall option...]
#       runs qelcall with QELCALL_OPTIONS and the options on CALLS, one call a line, and prints
#       what it printed; an exit status other than 0 fails the test, naming the calls.
#   qelcall_expect NAME EXPECTED ACTUAL
#       fails the test with the difference unless the two texts are the same.
#   qelcall_check NAME CALLS EXPECTED [qelcall option...]
#       the two together: what qelcall prints for the calls must be EXPECTED.
#   qelcall_check_apart NAME CALLS EXPECTED [qelcall option...]
#       the same for the asynchronous road, with the replies and the events compared apart (as
#       qelcall.cmake's qelcall_check_apart): a command that runs ahead of the lines still being
#       read can have its event printed between later replies.
#   fail MESSAGE
#       prints the message and ends the script with status 1; a script with more to show on a
#       failure (its servers' logs) defines its own fail after sourcing this file.
#
# Texts are compared as $(...) gives them, without their last newlines.
QELCALL_OPTIONS=${QELCALL_OPTIONS:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

qelcall_output() {
  local calls=$1 status=0
  shift
  printf '%s\n' "$calls" | "$QELCALL" $QELCALL_OPTIONS "$@" || status=$?
  [ "$status" = 0 ] || fail "qelcall $QELCALL_OPTIONS $* exited with $status for
$calls"
}

qelcall_expect() {
  [ "$2" = "$3" ] && return 0
  fail "$1: qelcall printed
$3
expected
$2
difference (< expected, > printed):
$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))"
}

qelcall_check() {
  local name=$1 calls=$2 expected=$3 out
  shift 3
  out=$(qelcall_output "$calls" "$@") || exit 1
  qelcall_expect "$name" "$expected" "$out"
}

# The reply lines of a text, then its event lines, then the count of its other lines.
qelcall_replies_then_events() {
  printf '%s\n' "$1" | grep '^reply' || true
  printf '%s\n' "$1" | grep '^event' || true
  echo "other lines: $(printf '%s\n' "$1" | grep -c -v -e '^reply' -e '^event' || true)"
}

qelcall_check_apart() {
  local name=$1 calls=$2 expected=$3 out
  shift 3
  out=$(qelcall_output "$calls" "$@") || exit 1
  qelcall_expect "$name" "$(qelcall_replies_then_events "$expected")" "$(qelcall_replies_then_events "$out")"
}
