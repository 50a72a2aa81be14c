#pragma once
// Everything the clients of one host report to the main window. The host session hands each
// client the base that concerns it.

#include "webclient/KylMgrDevOpClientCallback.h"
#include "webclient/KylMgrDevStatusClientCallback.h"
#include "webclient/KylMgrLogClientCallback.h"

class CKylMgrHostCallback : public CKylMgrDevStatusClientCallback,
                            public CKylMgrLogClientCallback,
                            public CKylMgrDevOpClientCallback {
public:
    ~CKylMgrHostCallback() override = default;
};
