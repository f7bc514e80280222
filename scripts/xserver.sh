# Sourced by the test scripts: an Xvfb display for the gui tests, and openbox as its window
# manager (maximise, minimise and focus need one).
start_xserver() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
      break
    fi
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  QEL_XVFB_PID=$!
  export DISPLAY=":$n"
  export GDK_BACKEND=x11
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${n}" ] && break
    sleep 0.05
  done
  if command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    QEL_OPENBOX_PID=$!
  fi
}

stop_xserver() {
  [ -n "${QEL_OPENBOX_PID:-}" ] && kill "$QEL_OPENBOX_PID" 2>/dev/null || true
  [ -n "${QEL_XVFB_PID:-}" ] && kill "$QEL_XVFB_PID" 2>/dev/null || true
  return 0
}
