/* Stands in for libXfixes in the cursor tests: counts the calls that reach it. */
static int g_hidden;
static int g_shown;

void XFixesHideCursor(void* display, unsigned long window) {
    (void)display;
    (void)window;
    ++g_hidden;
}

void XFixesShowCursor(void* display, unsigned long window) {
    (void)display;
    (void)window;
    ++g_shown;
}

int fake_xfixes_hidden(void) { return g_hidden; }
int fake_xfixes_shown(void) { return g_shown; }
