#pragma once

#include "CefAppRenderer.h"

// Makes the renderer-side delegates. Stateless; created with the first
// request for it and never destroyed (the first request comes from the main
// thread before the engine starts, so it takes no lock).
class CefRendererSideDelegateCenter {
public:
    static CefRendererSideDelegateCenter* GetInstance();
    void createRendererDelegates(CefAppRenderer::DelegateSet& delegates);

private:
    CefRendererSideDelegateCenter() {}
};
