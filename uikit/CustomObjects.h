#pragma once
// The process-wide skinned tooltip and menu objects, created at start-up from the style folder.
#include <string>

class QWidget;
class CQNCustomMenu;
class CQNCustomToolTip;

// Creates both objects with the skin of styleFolder (ending in "/"). False, with neither object
// left, when the tooltip window cannot be made or a menu image does not load.
bool CreateCustomObject(const std::string& styleFolder, QWidget* owner);
// Deletes both objects (the main window does this as it goes).
void DeleteCustomObject();

CQNCustomToolTip* GetCustomToolTip();
CQNCustomMenu* GetCustomMenu();
