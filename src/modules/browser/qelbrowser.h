// The Browser module: web views that movies lay over their forms.
#pragma once

#include "core/module.h"

class qelBrowser {
public:
    // The module record, given by the module frame (core/moduleframe.h).
    static module_t* GetModule();
    // Pages print through the toolkit's print dialog (the runtime's choice; without it nothing
    // is printed).
    static void UsePrintDialog();
};
