/*
 * Supplies the renderer's delegates: a caller fetches the one shared center and passes a set, into
 * which every call inserts a newly made router delegate.
 */
#include "CefRendererSideDelegateCenter.h"

#include "CefMessageRouterRendererSideDelegate.h"
#include "HelperUtil.h"

CefRendererSideDelegateCenter* CefRendererSideDelegateCenter::GetInstance() {
    static CefRendererSideDelegateCenter* center = new CefRendererSideDelegateCenter;
    return center;
}

void CefRendererSideDelegateCenter::createRendererDelegates(CefAppRenderer::DelegateSet& delegates) {
    PrintLine("CefRendererSideDelegateCenter::createRendererDelegates");
    delegates.insert(new CefMessageRouterRendererSideDelegate());
}
