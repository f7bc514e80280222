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
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  QEL_XVFB_PID=$!
  export DISPLAY=":$n"
  export GDK_BACKEND=x11
  # The server answers (not only its socket exists), then the window manager manages the screen
  # (it names its check window on the root): gui tests that start before it would see windows
  # placed and focused differently. Each wait ends after 30 s at most.
  local i
  for i in $(seq 1 300); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  # Held keys do not repeat: on a loaded machine a key's release can come late enough for the
  # server to repeat it, and a text typed by a test would gain letters. (-noreset keeps the
  # setting when the last client goes.)
  if command -v xset >/dev/null 2>&1; then xset r off 2>/dev/null || true; fi
  if command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    QEL_OPENBOX_PID=$!
    for i in $(seq 1 300); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$QEL_OPENBOX_PID" 2>/dev/null || break
      sleep 0.1
    done
  fi
}

stop_xserver() {
  [ -n "${QEL_OPENBOX_PID:-}" ] && kill "$QEL_OPENBOX_PID" 2>/dev/null || true
  [ -n "${QEL_XVFB_PID:-}" ] && kill "$QEL_XVFB_PID" 2>/dev/null || true
  return 0
}
