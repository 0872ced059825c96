/*
 * Keeps a tree of display layers and walks it for the stages of a refresh. Adding a layer hands it
 * the group's absolute transform and, for groups and tile grids, its visibility; later changes
 * flow from a group down to its members. A refresh collects areas into a linked list, fills pixels
 * from the top layer down, and ends with displayio_group_finish_refresh, which forgets the
 * removals. These walks sort members by kind with layer_of and enter nested groups through deeper,
 * which keeps one depth counter for them all.
 */
#include "shared-module/displayio/Group.h"

#include <algorithm>

#include "py/gc.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/draw_protocol.h"

namespace {

// other stands for an object that is none of the three: add_layer refuses it and the walks pass
// over it.
enum class layer_kind { group, tilegrid, draw, other };

// native is the pointer that the calls for this kind take. draw is set only for layer_kind::draw
// and must not be followed for another kind.
struct layer_t {
    layer_kind kind;
    void *native;
    const vectorio_draw_protocol_impl_t *draw;
};

// Tries the native bases first and the draw protocol last, so an object that derives from Group or
// TileGrid is handled as such even if it also offers the protocol. For those two, native is the
// base object and not the Python instance around it.
layer_t layer_of(qv_obj_t obj) {
    qv_obj_t native = qv_obj_cast_to_native_base(obj, &displayio_group_type);
    if (native != QV_OBJ_NULL) {
        return {layer_kind::group, QV_OBJ_TO_PTR(native), nullptr};
    }
    native = qv_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    if (native != QV_OBJ_NULL) {
        return {layer_kind::tilegrid, QV_OBJ_TO_PTR(native), nullptr};
    }
    auto *draw = static_cast<const vectorio_draw_protocol_t *>(qv_proto_get(QV_QSTR_protocol_draw, obj));
    if (draw != nullptr) {
        return {layer_kind::draw, draw->draw_get_protocol_self(obj), draw->draw_protocol_impl};
    }
    return {layer_kind::other, nullptr, nullptr};
}

// Valid only when kind is group: the cast checks nothing, so callers test kind first.
displayio_group_t *as_group(const layer_t &l) {
    return static_cast<displayio_group_t *>(l.native);
}

displayio_tilegrid_t *as_tilegrid(const layer_t &l) {
    return static_cast<displayio_tilegrid_t *>(l.native);
}

// Groups nested deeper than this are neither transformed nor drawn: the
// walks recurse on the machine stack, from the background too, where a
// program's deep nesting must not overflow it.
constexpr uint8_t MAX_NESTING = 64;
// Depth of the walk in progress, counted from the group where the outermost walk began.
uint8_t nesting;

// Runs walk one level down, or skips it silently at the limit, so callers preset their result:
// full and got stay false and tail stays unchanged for a group that lies too deep. A walk that
// starts at depth 0 enters 64 nested levels and skips the 65th.
template <typename F> void deeper(F &&walk) {
    if (nesting < MAX_NESTING) {
        nesting++;
        walk();
        nesting--;
    }
}

void check_writable(displayio_group_t *self) {
    if (self->readonly) {
        displayio_raise_read_only();
    }
}

void members_of(displayio_group_t *self, size_t *len, qv_obj_t **items) {
    qv_obj_list_get(self->members, len, items);
}

// Whether target lies anywhere in tree (tree itself included); adding a
// group that holds its new parent would close a loop.
bool holds_group(displayio_group_t *tree, displayio_group_t *target) {
    // MAX_NESTING does not bound this search, so the stack check is what stops it in a very deep
    // tree.
    qv_cstack_check();
    if (tree == target) {
        return true;
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_list_get(tree->members, &len, &items);
    for (size_t i = 0; i < len; i++) {
        qv_obj_t native = qv_obj_cast_to_native_base(items[i], &displayio_group_type);
        if (native != QV_OBJ_NULL && holds_group(static_cast<displayio_group_t *>(QV_OBJ_TO_PTR(native)), target)) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void raise_already_in_group() {
    qv_raise_ValueError(QV_ERROR_TEXT("Layer already in a group"));
}

// Attaches layer to self, or raises before anything changed.
void add_layer(displayio_group_t *self, qv_obj_t obj) {
    check_writable(self);
    layer_t l = layer_of(obj);
    switch (l.kind) {
    case layer_kind::draw:
        // The call both claims the layer and reports whether it was claimed before. On refusal the
        // flag was already true, so there is nothing to undo.
        if (l.draw->draw_set_in_group(l.native, true)) {
            raise_already_in_group();
        }
        l.draw->draw_update_transform(l.native, &self->absolute_transform);
        return;
    case layer_kind::tilegrid: {
        displayio_tilegrid_t *grid = as_tilegrid(l);
        if (grid->in_group) {
            raise_already_in_group();
        }
        displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        // Either flag of the group is enough to hide its members, so the new layer gets the two
        // combined.
        displayio_tilegrid_set_hidden_by_parent(grid, self->hidden || self->hidden_by_parent);
        return;
    }
    case layer_kind::group: {
        displayio_group_t *group = as_group(l);
        // in_group alone would miss an unattached top group being added to one of its own
        // descendants, or a group being added to itself. The search catches both.
        if (group->in_group || holds_group(group, self)) {
            raise_already_in_group();
        }
        // This also sets group->in_group. The group keeps the pointer as its parent_transform, so
        // self must stay at the same address while the member is attached.
        displayio_group_update_transform(group, &self->absolute_transform);
        displayio_group_set_hidden_by_parent(group, self->hidden || self->hidden_by_parent);
        return;
    }
    case layer_kind::other:
        qv_raise_ValueError(QV_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
    }
}

// Detaches the layer and notes the area it leaves behind; taking it out of the list is left to the
// caller. The area is asked for before the transform is taken away, and found tells whether area
// was filled in.
void remove_layer(displayio_group_t *self, qv_obj_t obj) {
    check_writable(self);
    layer_t l = layer_of(obj);
    displayio_area_t area;
    bool found = false;
    switch (l.kind) {
    case layer_kind::draw:
        found = l.draw->draw_get_dirty_area(l.native, &area);
        l.draw->draw_update_transform(l.native, nullptr);
        l.draw->draw_set_in_group(l.native, false);
        break;
    case layer_kind::tilegrid:
        found = displayio_tilegrid_get_previous_area(as_tilegrid(l), &area);
        displayio_tilegrid_update_transform(as_tilegrid(l), nullptr);
        break;
    case layer_kind::group:
        found = displayio_group_get_previous_area(as_group(l), &area);
        displayio_group_update_transform(as_group(l), nullptr);
        break;
    case layer_kind::other:
        break;
    }
    if (!found) {
        return;
    }
    // item_removed tells whether dirty_area already holds something to keep. A second removal
    // widens the rectangle instead of replacing it: areas spanning x 0 to 10 and x 50 to 60 become
    // one from 0 to 60.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
    } else {
        displayio_area_copy(&area, &self->dirty_area);
    }
    self->item_removed = true;
}

} // namespace

displayio_group_t *native_group(qv_obj_t self_in) {
    qv_obj_t native = qv_obj_cast_to_native_base(self_in, &displayio_group_type);
    if (native == QV_OBJ_NULL) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_Group);
    }
    // An instance of a subclass can exist before its native part is set up; it is refused here,
    // before a caller reads the fields.
    qv_obj_assert_native_inited(native);
    return static_cast<displayio_group_t *>(QV_OBJ_TO_PTR(native));
}

// scale must already lie in 1 to 127. The casts do not check it, and 128 would become -128 in dx
// and dy.
void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y) {
    self->members = qv_obj_new_list(0, nullptr);
    self->x = x;
    self->y = y;
    self->scale = uint16_t(scale);
    // x and y are not part of the transform yet; displayio_group_update_transform brings them in,
    // for instance when the group is attached.
    self->absolute_transform = null_transform;
    self->absolute_transform.scale = uint8_t(scale);
    self->absolute_transform.dx = self->absolute_transform.dy = int8_t(scale);
    self->parent_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->item_removed = self->in_group = self->hidden = self->hidden_by_parent = self->readonly = false;
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) {
    return self->hidden;
}

namespace {

// Tells the members that the group's effective visibility changed. Draw-protocol layers are given
// no inherited flag, only marked dirty; what keeps them from being drawn is the early return of
// displayio_group_fill_area for a hidden group.
void pass_hidden_down(displayio_group_t *self, bool hidden) {
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        switch (l.kind) {
        case layer_kind::tilegrid:
            displayio_tilegrid_set_hidden_by_parent(as_tilegrid(l), hidden);
            break;
        case layer_kind::group:
            deeper([&] { displayio_group_set_hidden_by_parent(as_group(l), hidden); });
            break;
        case layer_kind::draw:
            l.draw->draw_set_dirty(l.native);
            break;
        case layer_kind::other:
            break;
        }
    }
}

} // namespace

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // While the parent hides this group, its members have already been told so, and the group's
    // own flag makes no difference to them. With hidden_by_parent true, clearing hidden leaves
    // them hidden.
    if (!self->hidden_by_parent) {
        pass_hidden_down(self, hidden);
    }
}

// The inherited half of visibility. readonly is not checked, so a change in the parent still
// reaches a read-only group. Members are told only while the group's own flag is off; showing the
// parent again therefore does not reveal the contents of a group that is hidden itself.
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    if (!self->hidden) {
        pass_hidden_down(self, hidden);
    }
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) {
    return self->scale;
}

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_writable(self);
    if (self->scale == scale) {
        return;
    }
    self->scale = uint16_t(scale);
    // Passing the current parent_transform back leaves in_group as it was. For an unattached group
    // it is null, and the members catch up when the group is attached.
    displayio_group_update_transform(self, self->parent_transform);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) {
    return self->x;
}

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_writable(self);
    if (self->x == x) {
        return;
    }
    self->x = x;
    displayio_group_update_transform(self, self->parent_transform);
}

int16_t common_hal_displayio_group_get_y(displayio_group_t *self) {
    return self->y;
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_writable(self);
    if (self->y == y) {
        return;
    }
    self->y = y;
    displayio_group_update_transform(self, self->parent_transform);
}

// The whole transform is recomputed from the parent's, which keeps it exact
// where nested scales are held at the largest the transform can take.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    self->parent_transform = parent;
    displayio_buffer_transform_t &abs = self->absolute_transform;
    const displayio_buffer_transform_t *p = parent != nullptr ? parent : &null_transform;
    int32_t px = self->x, py = self->y;
    // Under a transposed parent, self->y feeds abs.x and self->x feeds abs.y.
    if (p->transpose_xy) {
        std::swap(px, py);
    }
    // The product is capped before it is narrowed to 8 bits. A group with x 5 and scale 3, under a
    // parent with x 10, dx 2 and scale 2, gets scale 6 and abs.x 10 + 2 * 5 = 20. Scale 16 under
    // 16 would be 256 and is held at 127.
    int32_t scale = std::min<int32_t>(p->scale * int32_t(self->scale), DISPLAYIO_GROUP_MAX_SCALE);
    abs.x = int16_t(p->x + p->dx * px);
    abs.y = int16_t(p->y + p->dy * py);
    // The size of the step comes from the combined scale and its sign from the parent, so a parent
    // step of -2 with a group scale of 3 gives -6.
    abs.dx = int8_t(p->dx < 0 ? -scale : scale);
    abs.dy = int8_t(p->dy < 0 ? -scale : scale);
    abs.scale = uint8_t(scale);
    abs.transpose_xy = p->transpose_xy;
    abs.mirror_x = p->mirror_x;
    abs.mirror_y = p->mirror_y;
    abs.width = p->width;
    abs.height = p->height;
    // A detached group leaves its members' transforms as they were; the next attachment walks down
    // and recomputes them.
    if (parent == nullptr) {
        return;
    }
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        switch (l.kind) {
        case layer_kind::draw:
            l.draw->draw_update_transform(l.native, &abs);
            break;
        case layer_kind::tilegrid:
            displayio_tilegrid_update_transform(as_tilegrid(l), &abs);
            break;
        case layer_kind::group:
            deeper([&] { displayio_group_update_transform(as_group(l), &abs); });
            break;
        case layer_kind::other:
            break;
        }
    }
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, qv_obj_t layer) {
    add_layer(self, layer);
    qv_obj_list_insert(self->members, index, layer);
}

// index must be below the length, as items[index] is read directly. remove_layer goes first
// because it checks readonly, so a read-only group raises with its list unchanged.
qv_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    remove_layer(self, items[index]);
    return qv_obj_list_pop(self->members, index);
}

// Finds the first member that compares equal, which need not be the identical object, and raises
// ValueError when there is none.
qv_int_t common_hal_displayio_group_index(displayio_group_t *self, qv_obj_t layer) {
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (qv_obj_equal(items[i], layer)) {
            return qv_int_t(i);
        }
    }
    qv_raise_ValueError(QV_ERROR_TEXT("object not in sequence"));
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    return len;
}

qv_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    return items[index];
}

// The new layer is attached before the old one is released, so a refused layer leaves the group as
// it was. It follows that storing a Group at the index where it already sits raises, because it
// still counts as being in a group.
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, qv_obj_t layer) {
    add_layer(self, layer);
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    remove_layer(self, items[index]);
    items[index] = layer;
}

// out is written only when the result is true, so callers must test the result first. The first
// area is copied and later ones are joined to it, since out holds nothing valid at the start.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *out) {
    bool found = false;
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        displayio_area_t area;
        bool got = false;
        if (l.kind == layer_kind::tilegrid) {
            got = displayio_tilegrid_get_previous_area(as_tilegrid(l), &area);
        } else if (l.kind == layer_kind::group) {
            deeper([&] { got = displayio_group_get_previous_area(as_group(l), &area); });
        }
        if (got) {
            if (found) {
                displayio_area_union(out, &area, out);
            } else {
                displayio_area_copy(&area, out);
            }
            found = true;
        }
    }
    // The area of layers removed since the last refresh counts as this group's too. Without it,
    // removing the whole group would lose track of that area.
    if (self->item_removed) {
        if (found) {
            displayio_area_union(out, &self->dirty_area, out);
        } else {
            displayio_area_copy(&self->dirty_area, out);
        }
        found = true;
    }
    return found;
}

// Builds the list from the front: tail is the current head, and the return value is the new one.
// The group's hidden flags are not tested, so the layers of a group that was just hidden still get
// to report their areas.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        // dirty_area itself becomes a link of the list, so it must stay untouched until the list
        // has been used.
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        switch (l.kind) {
        case layer_kind::draw:
            tail = l.draw->draw_get_refresh_areas(l.native, tail);
            break;
        case layer_kind::tilegrid:
            if (!displayio_tilegrid_get_rendered_hidden(as_tilegrid(l))) {
                tail = displayio_tilegrid_get_refresh_areas(as_tilegrid(l), tail);
            }
            break;
        case layer_kind::group:
            deeper([&] { tail = displayio_group_get_refresh_areas(as_group(l), tail); });
            break;
        case layer_kind::other:
            break;
        }
    }
    return tail;
}

// Asks the members from the top layer to the bottom, so three members go in the order 2, 1, 0.
// They share mask and buffer, and true from one of them means the area is complete, so the layers
// below are not asked.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        bool full = false;
        switch (l.kind) {
        case layer_kind::draw:
            full = l.draw->draw_fill_area(l.native, colorspace, area, mask, buffer);
            break;
        case layer_kind::tilegrid:
            full = displayio_tilegrid_fill_area(as_tilegrid(l), colorspace, area, mask, buffer);
            break;
        case layer_kind::group:
            deeper([&] { full = displayio_group_fill_area(as_group(l), colorspace, area, mask, buffer); });
            break;
        case layer_kind::other:
            break;
        }
        if (full) {
            return true;
        }
    }
    return false;
}

// Belongs after the areas from displayio_group_get_refresh_areas have been drawn. Clearing
// item_removed drops dirty_area, and an earlier call would leave removed layers on the screen.
void displayio_group_finish_refresh(displayio_group_t *self) {
    self->item_removed = false;
    size_t len;
    qv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        switch (l.kind) {
        case layer_kind::draw:
            l.draw->draw_finish_refresh(l.native);
            break;
        case layer_kind::tilegrid:
            displayio_tilegrid_finish_refresh(as_tilegrid(l));
            break;
        case layer_kind::group:
            deeper([&] { displayio_group_finish_refresh(as_group(l)); });
            break;
        case layer_kind::other:
            break;
        }
    }
}

// Hands the collector the one slot that holds the list; the layers are reached through the list.
void displayio_group_collect_ptrs(displayio_group_t *self) {
    gc_collect_root(reinterpret_cast<void **>(&self->members), 1);
}
