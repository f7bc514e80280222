#include "app/vornformevents.h"

#include "flashhost/flashviewosx.h"

namespace {
FormEventSinks& Sinks() {
    static FormEventSinks sinks;
    return sinks;
}
}  // namespace

void SetFormEventSinks(FormEventSinks sinks) {
    Sinks() = std::move(sinks);
    // The plug-in view reports its dropped files to the same dispatcher.
    FlashViewOSX::SetDragDropSink(Sinks().appEventsToForm);
}

const FormEventSinks& GetFormEventSinks() {
    return Sinks();
}
