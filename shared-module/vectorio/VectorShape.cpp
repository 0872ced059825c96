/*
 * Places a geometry on the display, tracks which pixels need redrawing and paints them. The
 * geometry supplies a bounding box and a pixel test: display_area carries the box out to the
 * display and screen_to_shape carries each display pixel back in, so the two must stay exact
 * inverses. Changes to position, transform, visibility, shader or geometry pass through
 * vectorio_vector_shape_set_dirty, which recomputes the box and remembers the old one. A refresh
 * then runs get_refresh_areas, fill_area and finish_refresh in that order, the last one clearing
 * the tracking.
 */
#include "shared-module/vectorio/VectorShape.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/store_pixel.h"

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536 and put
// the edge on the opposite side.
int16_t held16(int32_t v) {
    return (int16_t)(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

bool is_palette(qv_obj_t shader) {
    return qv_obj_is_type(shader, &displayio_palette_type);
}

qv_obj_t checked_shader(qv_obj_t shader) {
    if (!is_palette(shader) && !qv_obj_is_type(shader, &displayio_colorconverter_type)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported %q type"), QV_QSTR_pixel_shader);
    }
    return shader;
}

// Whatever is not a palette is taken to be a converter; that holds only because checked_shader
// guards both places that store pixel_shader.
bool shader_needs_refresh(qv_obj_t shader) {
    return is_palette(shader) ? displayio_palette_needs_refresh((displayio_palette_t *)QV_OBJ_TO_PTR(shader))
                              : displayio_colorconverter_needs_refresh(
                                    (displayio_colorconverter_t *)QV_OBJ_TO_PTR(shader));
}

// The shape's bounding box in display coordinates. Where the transform's
// step is negative the box is mirrored about the origin (1 - v, with the
// origin one pixel over), so that it is the exact image of the screen to
// shape mapping below.
void display_area(vectorio_vector_shape_t *self, displayio_area_t *out) {
    displayio_area_t a;
    self->ishape.get_area(self->ishape.shape, &a);
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int32_t x1 = a.x1, x2 = a.x2, y1 = a.y1, y2 = a.y2;
    int32_t ox, oy;
    if (!t->transpose_xy) {
        ox = t->x + t->dx * (int32_t)self->x;
        if (t->dx < 1) {
            // With dx = -1, t->x = 100, self->x = 5 and a box of 0 to 10, ox is 94 and the edges
            // become 1 and -9; once swapped and shifted the box is 85 to 95, ten pixels wide as
            // before.
            x1 = 1 - x1, x2 = 1 - x2, ox -= 1;
        }
        oy = t->y + t->dy * (int32_t)self->y;
        if (t->dy < 1) {
            y1 = 1 - y1, y2 = 1 - y2, oy -= 1;
        }
    } else {
        // When transposed, the shape's y runs along the display's x axis, so dx scales and mirrors
        // y while dy does the same for x. The pairs are exchanged only after mirroring.
        ox = t->x + t->dx * (int32_t)self->y;
        if (t->dx < 1) {
            y1 = 1 - y1, y2 = 1 - y2, ox -= 1;
        }
        oy = t->y + t->dy * (int32_t)self->x;
        if (t->dy < 1) {
            x1 = 1 - x1, x2 = 1 - x2, oy -= 1;
        }
        int32_t t1 = x1, t2 = x2;
        x1 = y1, x2 = y2, y1 = t1, y2 = t2;
    }
    // Mirroring reverses the edges, and the half-open loops in fill_area need x1 <= x2 and y1 <=
    // y2.
    if (x1 > x2) {
        int32_t t1 = x1;
        x1 = x2, x2 = t1;
    }
    if (y1 > y2) {
        int32_t t1 = y1;
        y1 = y2, y2 = t1;
    }
    out->x1 = held16(x1 + ox);
    out->x2 = held16(x2 + ox);
    out->y1 = held16(y1 + oy);
    out->y2 = held16(y2 + oy);
    // The box may be written straight into current_area, which doubles as a node in the refresh
    // list, so its link has to start out null.
    out->next = nullptr;
}

// A display point in shape coordinates (16-bit results, as the pixel tests
// take them); the axis a negative step feeds is complemented (-v - 1).
void screen_to_shape(const vectorio_vector_shape_t *self, int32_t X, int32_t Y, int16_t *sx, int16_t *sy) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int16_t a, b;
    if (!t->transpose_xy) {
        a = (int16_t)(X - t->x - t->dx * (int32_t)self->x);
        b = (int16_t)(Y - t->y - t->dy * (int32_t)self->y);
        // Continuing the example in display_area, X = 94 gives -1, complemented to 0, and X = 85
        // gives -10, complemented to 9: the ten display columns land on shape columns 0 to 9.
        if (t->dx <= 0) {
            a = (int16_t)~a;
        }
        if (t->dy <= 0) {
            b = (int16_t)~b;
        }
    } else {
        a = (int16_t)(Y - t->y - t->dy * (int32_t)self->x);
        b = (int16_t)(X - t->x - t->dx * (int32_t)self->y);
        if (t->dx <= 0) {
            b = (int16_t)~b;
        }
        if (t->dy <= 0) {
            a = (int16_t)~a;
        }
    }
    *sx = a;
    *sy = b;
}

int16_t checked_coordinate(qv_int_t v, qstr name) {
    return (int16_t)qv_arg_validate_int_range(v, INT16_MIN, INT16_MAX, name);
}

} // namespace

void vectorio_notify(const vectorio_event_t *on_dirty) {
    // A geometry with no drawing object yet has nothing to redraw, so the change is dropped;
    // vectorio_vector_shape_make reads the geometry's box afresh when it binds.
    if (on_dirty->obj != nullptr) {
        on_dirty->event(on_dirty->obj);
    }
}

qv_obj_t vectorio_vector_shape_make(qv_obj_t shape, const vectorio_ishape_t &ishape, qv_obj_t pixel_shader,
                                    qv_int_t x, qv_int_t y, vectorio_event_t *on_dirty) {
    // Shader and coordinates are checked before the allocation, so bad arguments raise with
    // on_dirty still unbound.
    checked_shader(pixel_shader);
    int16_t x16 = checked_coordinate(x, QV_QSTR_x);
    int16_t y16 = checked_coordinate(y, QV_QSTR_y);
    auto *self = qv_obj_malloc(vectorio_vector_shape_t, &vectorio_vector_shape_type);
    self->ishape = ishape;
    self->pixel_shader = pixel_shader;
    self->x = x16;
    self->y = y16;
    // The geometry callbacks, position and transform must all be set before display_area below,
    // which reads them.
    self->absolute_transform = &null_transform;
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->hidden = false;
    self->in_group = false;
    // Starts dirty so that the first refresh paints the shape although nothing has moved.
    self->current_area_dirty = true;
    display_area(self, &self->current_area);
    // An event slot holds one drawing object; a geometry that already has one is refused rather
    // than rebound, which would leave the first object without change notices.
    if (on_dirty->obj != nullptr) {
        qv_raise_TypeError(QV_ERROR_TEXT("can only have one parent"));
    }
    on_dirty->obj = self;
    on_dirty->event = vectorio_vector_shape_set_dirty;
    return QV_OBJ_FROM_PTR(self);
}

qv_int_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self) {
    return self->x;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, qv_int_t x) {
    // Compared at full width, before narrowing, so an out-of-range value can never match the
    // stored one and always reaches the range check.
    if (x != self->x) {
        self->x = checked_coordinate(x, QV_QSTR_x);
        vectorio_vector_shape_set_dirty(self);
    }
}

qv_int_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self) {
    return self->y;
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, qv_int_t y) {
    if (y != self->y) {
        self->y = checked_coordinate(y, QV_QSTR_y);
        vectorio_vector_shape_set_dirty(self);
    }
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, qv_obj_t location) {
    if (!qv_obj_is_type(location, &qv_type_tuple)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be a tuple of length 2"), QV_QSTR_location);
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(location, &len, &items);
    if (len != 2) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be a tuple of length 2"), QV_QSTR_location);
    }
    qv_int_t x = qv_arg_validate_type_int(items[0], QV_QSTR_x);
    qv_int_t y = qv_arg_validate_type_int(items[1], QV_QSTR_y);
    bool changed = false;
    if (x != self->x) {
        self->x = checked_coordinate(x, QV_QSTR_x);
        changed = true;
    }
    if (y != self->y) {
        self->y = checked_coordinate(y, QV_QSTR_y);
        changed = true;
    }
    if (changed) {
        vectorio_vector_shape_set_dirty(self);
    }
}

bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self) {
    return self->hidden;
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    // Hiding leaves the box as it was but marks it dirty: the area is still handed out for
    // refresh, and fill_area then paints nothing there, so what lies behind can show.
    vectorio_vector_shape_set_dirty(self);
}

qv_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self) {
    return self->pixel_shader;
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, qv_obj_t pixel_shader) {
    // The check raises before the assignment, so a rejected shader leaves the old one in place.
    self->pixel_shader = checked_shader(pixel_shader);
    vectorio_vector_shape_set_dirty(self);
}

// Asks the geometry only: neither the hidden flag nor the shader's transparency affects the
// answer.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, qv_int_t x, qv_int_t y) {
    int16_t sx, sy;
    screen_to_shape(self, checked_coordinate(x, QV_QSTR_x), checked_coordinate(y, QV_QSTR_y), &sx, &sy);
    return self->ishape.get_pixel(self->ishape.shape, sx, sy) != 0;
}

// Paints the unclaimed pixels of area and sets their mask bits. The result is true only when
// nothing of area is left to fill, so a single uncovered or transparent pixel, or a part of area
// outside the shape's box, makes it false.
bool vectorio_vector_shape_fill_area(void *self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    bool full = displayio_area_equal(&overlap, area);
    uint16_t width = displayio_area_width(area);
    bool palette = is_palette(self->pixel_shader);
    for (int32_t Y = overlap.y1; Y < overlap.y2; Y++) {
        for (int32_t X = overlap.x1; X < overlap.x2; X++) {
            // Offsets count from the corner of area, not of the overlap, because mask and buffer
            // are laid out for area. With a width of 20, row 2 and column 5 give offset 45, which
            // is bit 13 of mask word 1. The cast limits area to 65536 distinct offsets.
            uint32_t offset = (uint16_t)((Y - area->y1) * width + (X - area->x1));
            // A set bit means the pixel has already been painted, so it must not be overwritten;
            // it also counts as filled and leaves full alone.
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            int16_t sx, sy;
            screen_to_shape(self, X, Y, &sx, &sy);
            uint32_t covered = self->ishape.get_pixel(self->ishape.shape, sx, sy);
            if (covered == 0) {
                full = false;
                continue;
            }
            // The display position seeds a converter's dither noise.
            displayio_input_pixel_t input = {(uint16_t)(covered - 1), (uint16_t)X, (uint16_t)Y, 0, (uint16_t)X,
                                             (uint16_t)Y};
            displayio_output_pixel_t output = {0, true};
            if (palette) {
                displayio_palette_get_color((displayio_palette_t *)QV_OBJ_TO_PTR(self->pixel_shader), colorspace,
                                            &input, &output);
            } else {
                displayio_colorconverter_convert((displayio_colorconverter_t *)QV_OBJ_TO_PTR(self->pixel_shader),
                                                 colorspace, &input, &output);
            }
            // The mask bit stays clear for a transparent pixel, so that something drawn later can
            // still claim it.
            if (!output.opaque) {
                full = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_store_pixel(colorspace, buffer, offset, width, output.pixel);
        }
    }
    return full;
}

bool vectorio_vector_shape_get_dirty_area(void *self_in, displayio_area_t *out_area) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    // Spans both the old and the new place as a single box, whether or not anything is dirty.
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out_area);
    return true;
}

void vectorio_vector_shape_update_transform(void *self_in, const displayio_buffer_transform_t *transform) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    // The pointer is kept, not the contents, so the transform must outlive its use here, and a
    // change made to it in place needs another call to bring current_area up to date.
    self->absolute_transform = transform == nullptr ? &null_transform : transform;
    vectorio_vector_shape_set_dirty(self);
}

void vectorio_vector_shape_set_dirty(void *self_in) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_t now;
    display_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        // Old boxes accumulate until finish_refresh. A shape 10 wide moved from x = 0 to 20 and
        // then to 40 between refreshes leaves an erase box of 0 to 30 and a current box of 40 to
        // 50.
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    self->current_area_dirty = true;
}

// Puts this shape's areas in front of tail and returns the new head. The nodes are the shape's own
// fields, so the list is usable only until the shape's areas next change.
displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self_in, displayio_area_t *tail) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    if (!self->current_area_dirty && !shader_needs_refresh(self->pixel_shader)) {
        if (displayio_area_empty(&self->ephemeral_dirty_area)) {
            return tail;
        }
        self->ephemeral_dirty_area.next = tail;
        return &self->ephemeral_dirty_area;
    }
    if (displayio_area_empty(&self->ephemeral_dirty_area)) {
        self->current_area.next = tail;
        // Reached also when only the shader changed; without this flag finish_refresh would return
        // early and never tell the shader that its change was drawn.
        self->current_area_dirty = true;
        return &self->current_area;
    }
    // One box or two: whichever redraws fewer pixels needlessly.
    displayio_area_t overlap = {0, 0, 0, 0, nullptr}, bounds;
    uint32_t overlap_size = displayio_area_compute_overlap(&self->ephemeral_dirty_area, &self->current_area, &overlap)
                                ? displayio_area_size(&overlap)
                                : 0;
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &bounds);
    uint32_t dirty = displayio_area_size(&self->ephemeral_dirty_area);
    uint32_t current = displayio_area_size(&self->current_area);
    // This is the bounding box less the pixels the two boxes really cover. Two 10 by 10 boxes 2
    // pixels apart in x give 80 + 120 - 100 - 100 = 0 and are merged; 100 pixels apart they give 0
    // + 1100 - 200 = 900, more than 100, and stay separate.
    uint32_t wasted = overlap_size + displayio_area_size(&bounds) - dirty - current;
    if (wasted > (current < dirty ? current : dirty)) {
        self->current_area.next = tail;
        self->ephemeral_dirty_area.next = &self->current_area;
        return &self->ephemeral_dirty_area;
    }
    // The merged box already contains current_area, so only one node is linked.
    displayio_area_copy(&bounds, &self->ephemeral_dirty_area);
    self->ephemeral_dirty_area.next = tail;
    return &self->ephemeral_dirty_area;
}

void vectorio_vector_shape_finish_refresh(void *self_in) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    // Nothing of this shape was handed out for redrawing, so the shader's state is left alone too.
    if (displayio_area_empty(&self->ephemeral_dirty_area) && !self->current_area_dirty) {
        return;
    }
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    // Drops the link into the finished refresh list, so that no stale neighbour stays attached.
    self->current_area.next = nullptr;
    if (is_palette(self->pixel_shader)) {
        displayio_palette_finish_refresh((displayio_palette_t *)QV_OBJ_TO_PTR(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh((displayio_colorconverter_t *)QV_OBJ_TO_PTR(self->pixel_shader));
    }
}

// Returns the previous state and refuses nothing, so it is up to the caller to act when the shape
// was already in a group.
bool vectorio_vector_shape_set_in_group(void *self_in, bool in_group) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

// The entries are matched by position, so their order must follow the fields of the protocol
// struct.
const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vectorio_vector_shape_fill_area,      vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform, vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

QV_DEFINE_CONST_OBJ_TYPE(vectorio_vector_shape_type, QV_QSTR_VectorShape, QV_TYPE_FLAG_NONE);
