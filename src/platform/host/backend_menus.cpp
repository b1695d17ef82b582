/*
 * Keeps each display record's menu bar and turns the host window's menu events and hotkeys into
 * choices reported through HostHooks().menuSelected. The record owns its qzMenuBar; the host
 * window only points at it while installed, so disposal detaches it before freeing. Checked and
 * disabled state lives in each entry's flags, and any change sets the bar's changed flag.
 */
#include "platform/host/backend_menus.h"

#include "base/error_codes.h"
#include "platform/host/backend_window.h"
#include "platform/host/event_loop.h"
#include "platform/host/host.h"
#include "platform/host/menu_bar.h"
#include "platform/host/window_events.h"

namespace {

void Choose(qzHostWindow* window, qzMenuBarEntry* entry) {
    // Separators, submenu headers and disabled entries cannot be chosen, and a null entry from a
    // failed lookup is ignored.
    if (!entry || entry->item->separator || !entry->children.empty() || (entry->flags & QZ_MENUITEM_DISABLED)) return;
    int32_t selected = 0;
    // A toggle flips its checkmark before the choice is reported, so the hook receives the new
    // state.
    if (entry->item->flags & QZ_MENUITEM_TOGGLE) {
        entry->flags ^= QZ_MENUITEM_SELECTED;
        selected = (entry->flags & QZ_MENUITEM_SELECTED) ? 1 : 0;
        window->menuBar->changed = true;
    }
    const qzMenuItem* item = entry->item;
    // A choice the queue has no memory for is not lost silently: the event pass reports it.
    if (HostHooks().menuSelected(window->display, item->hasId ? item->id : std::string(), selected) < 0)
        NoteEventLostToMemory();
}

}  // namespace

int MacCreateWindowMenu(qzMacWindow* record, const qzMenuItem* tree) {
    // Any older bar is disposed first, so a record never holds two.
    DisposeWindowMenu(record);
    if (!tree) return 0;
    record->menuBar = MenuBarCreate(tree);
    return record->menuBar ? 0 : ERR_CREATEMENU;
}

void DisposeWindowMenu(qzMacWindow* record) {
    if (!record || !record->menuBar) return;
    if (qzHostWindow* window = HostWindow(record)) {
        // Detach only if the window still shows this very bar, so that it never points at freed
        // memory.
        if (window->menuBar == record->menuBar) HostSetWindowMenuBar(window, nullptr);
    }
    MenuBarFree(record->menuBar);
    record->menuBar = nullptr;
}

int MacResetWindowMenu(qzMacWindow* record, const qzMenuItem* tree) {
    qzHostWindow* window = HostWindow(record);
    // A full-screen or closed display keeps its menu unchanged, still answering 0.
    if (!window || window->settings.fullScreen) return 0;
    qzMenuBar* old = record->menuBar;
    // The new bar is installed before the old one is freed; a null tree removes the bar.
    record->menuBar = tree ? MenuBarCreate(tree) : nullptr;
    HostSetWindowMenuBar(window, record->menuBar);
    MenuBarFree(old);
    return 0;
}

int MacSetMenuItemState(qzMacWindow* record, const qzMenuItem* item, uint32_t set, uint32_t clear) {
    if (!HostWindow(record)) return ERR_CLOSEDDISPLAY;
    qzMenuBarEntry* entry = MenuBarFind(record->menuBar, item);
    if (!entry) return 0;
    uint32_t mask = QZ_MENUITEM_SELECTED | QZ_MENUITEM_DISABLED;
    // Only the selected and disabled bits can change, and clear wins over set: set and clear both
    // holding SELECTED leave it cleared.
    uint32_t flags = (entry->flags | (set & mask)) & ~(clear & mask);
    if (flags != entry->flags) {
        entry->flags = flags;
        record->menuBar->changed = true;
    }
    return 0;
}

int MacGetMenuItemState(qzMacWindow* record, const qzMenuItem* item, uint32_t* state) {
    *state = 0;
    if (!HostWindow(record)) return ERR_CLOSEDDISPLAY;
    qzMenuBarEntry* entry = MenuBarFind(record->menuBar, item);
    if (!entry) return 0;
    // Selected is reported only for toggle items, whatever the entry's flag holds.
    if ((item->flags & QZ_MENUITEM_TOGGLE) && (entry->flags & QZ_MENUITEM_SELECTED)) *state |= QZ_MENUITEM_SELECTED;
    if (entry->flags & QZ_MENUITEM_DISABLED) *state |= QZ_MENUITEM_DISABLED;
    return 0;
}

void HandleMenuEvent(qzHostWindow* window, const qzHostEvent& event) {
    if (!window->menuBar) return;
    // The event names its item either by pointer or by title text.
    qzMenuBarEntry* entry = event.menuItem ? MenuBarFind(window->menuBar, event.menuItem)
                                           : MenuBarFindByName(window->menuBar, event.text.c_str());
    Choose(window, entry);
}

bool HandleMenuHotkey(qzHostWindow* window, uint32_t character) {
    // It answers true whenever the character matches a hotkey, even when Choose then ignores a
    // disabled item.
    if (!window->menuBar || !character) return false;
    const qzMenuItem* item = MenuBarHotkey(window->menuBar, character);
    if (!item) return false;
    Choose(window, MenuBarFind(window->menuBar, item));
    return true;
}
