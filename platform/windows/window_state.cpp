/*
 * Takes a snapshot of one window's state over an existing xcb connection. The WM_STATE atom is
 * looked up first, then property, attributes and tree position are requested together, and a
 * parent that is not the root leads to one more request. Missing answers leave the defaults of the
 * result in place.
 */
#include "platform/windows/window_state.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace olvo::platform {
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb replies come from malloc and belong to the caller; a null reply simply gives an empty
// pointer.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t wmStateAtom(xcb_connection_t* connection) {
    static constexpr char kName[] = "WM_STATE";
    auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kName)), kName), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

XWindowState queryWindowState(xcb_connection_t* connection, std::uint32_t window) {
    XWindowState state;
    // The result still has known false here, so neither iconified() nor withdrawn() holds.
    if (!connection || !window || xcb_connection_has_error(connection)) return state;
    const xcb_atom_t wmState = wmStateAtom(connection);
    if (wmState == XCB_ATOM_NONE) return state;

    // All three asked at once, then answered in turn.
    const auto propertyCookie = xcb_get_property(connection, 0, window, wmState, wmState, 0, 2);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    const auto treeCookie = xcb_query_tree(connection, window);
    auto property = owned(xcb_get_property_reply(connection, propertyCookie, nullptr));
    auto attributes = owned(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    auto tree = owned(xcb_query_tree_reply(connection, treeCookie, nullptr));
    // The property is not required: a window without WM_STATE stays kAbsent, which withdrawn()
    // relies on.
    if (!attributes || !tree) return state;

    state.known = true;
    // A mapped window under an unmapped parent is "unviewable" and still counts as mapped.
    state.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    if (property && property->type == wmState && property->format == 32 && xcb_get_property_value_length(property.get()) >= 4)
        state.wmState = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())));
    // Without a frame, frameViewable stays false and iconified() rests on the other values.
    if (tree->parent != XCB_WINDOW_NONE && tree->parent != tree->root) {
        auto frame = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, tree->parent), nullptr));
        state.frameViewable = frame && frame->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    return state;
}

}  // namespace olvo::platform
