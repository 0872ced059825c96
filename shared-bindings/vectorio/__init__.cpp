// vectorio's Python face: Circle, Rectangle and Polygon. Their common
// properties (x, y, location, hidden, pixel_shader, color_index, contains)
// reach the drawing object through draw_protocol_instance.
#include "shared-bindings/vectorio/__init__.h"

#include "py/argcheck.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/vectorio/shapes.h"

namespace {

// The drawing object and colour index of any of the three geometry types.
struct geometry_t {
    // Holds the position, visibility and pixel shader. It is usable only after attach has replaced
    // the None that make_geometry puts in draw_protocol_instance.
    vectorio_vector_shape_t *shape;
    // Points into the geometry object itself, where the index is kept plus one, so readers have to
    // subtract one.
    uint16_t *color_index;
    // The same event whose address attach gives to the drawing object; setters notify it after
    // they change the geometry.
    vectorio_event_t *on_dirty;
};

// Finds the fields by testing the object's type, since each struct has its own layout. Whatever is
// neither a circle nor a rectangle is taken to be a polygon without a test, so callers must pass
// one of the three types, and a further type needs its own branch before the last lines.
geometry_t geometry(qv_obj_t self_in) {
    void *p = QV_OBJ_TO_PTR(self_in);
    if (qv_obj_is_type(self_in, &vectorio_circle_type)) {
        auto *c = (vectorio_circle_t *)p;
        return {(vectorio_vector_shape_t *)QV_OBJ_TO_PTR(c->draw_protocol_instance), &c->color_index, &c->on_dirty};
    }
    if (qv_obj_is_type(self_in, &vectorio_rectangle_type)) {
        auto *r = (vectorio_rectangle_t *)p;
        return {(vectorio_vector_shape_t *)QV_OBJ_TO_PTR(r->draw_protocol_instance), &r->color_index, &r->on_dirty};
    }
    auto *g = (vectorio_polygon_t *)p;
    return {(vectorio_vector_shape_t *)QV_OBJ_TO_PTR(g->draw_protocol_instance), &g->color_index, &g->on_dirty};
}

// Any integer, its low 16 bits plus one.
uint16_t stored_color_index(qv_obj_t value) {
    // The sum is cut to 16 bits again, so 0 is stored as 1, 65535 wraps to 0, and -1 is treated
    // like 65535.
    return (uint16_t)((uint16_t)qv_obj_get_int_truncated(value) + 1);
}

// A size setter's rule: the absolute value of the low 16 bits read as signed.
uint16_t stored_size(qv_obj_t value) {
    // Oversized values are folded instead of refused: -5 gives 5, 70000 gives 4464, and 40000
    // reads as -25536 and gives 25536. The negation is done in int, so -32768 gives 32768 without
    // overflow.
    int16_t v = (int16_t)qv_obj_get_int_truncated(value);
    return (uint16_t)(v < 0 ? -v : v);
}

qv_obj_t get_x(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_vectorio_vector_shape_get_x(geometry(self).shape));
}
qv_obj_t set_x(qv_obj_t self, qv_obj_t value) {
    common_hal_vectorio_vector_shape_set_x(geometry(self).shape, qv_obj_get_int(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_x_obj, get_x);
QV_DEFINE_CONST_FUN_OBJ_2(set_x_obj, set_x);
QV_PROPERTY_GETSET(x_obj, &get_x_obj, &set_x_obj);

qv_obj_t get_y(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_vectorio_vector_shape_get_y(geometry(self).shape));
}
qv_obj_t set_y(qv_obj_t self, qv_obj_t value) {
    common_hal_vectorio_vector_shape_set_y(geometry(self).shape, qv_obj_get_int(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_y_obj, get_y);
QV_DEFINE_CONST_FUN_OBJ_2(set_y_obj, set_y);
QV_PROPERTY_GETSET(y_obj, &get_y_obj, &set_y_obj);

qv_obj_t get_location(qv_obj_t self) {
    vectorio_vector_shape_t *shape = geometry(self).shape;
    // Builds a new tuple from the shape's current fields on each read, so a tuple kept by the
    // caller does not follow later moves.
    qv_obj_t xy[2] = {QV_OBJ_NEW_SMALL_INT(shape->x), QV_OBJ_NEW_SMALL_INT(shape->y)};
    return qv_obj_new_tuple(2, xy);
}
qv_obj_t set_location(qv_obj_t self, qv_obj_t value) {
    // The Python value is passed on as it is; taking it apart into x and y is left to the common
    // layer.
    common_hal_vectorio_vector_shape_set_location(geometry(self).shape, value);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_location_obj, get_location);
QV_DEFINE_CONST_FUN_OBJ_2(set_location_obj, set_location);
QV_PROPERTY_GETSET(location_obj, &get_location_obj, &set_location_obj);

qv_obj_t get_hidden(qv_obj_t self) {
    return qv_obj_new_bool(common_hal_vectorio_vector_shape_get_hidden(geometry(self).shape));
}
qv_obj_t set_hidden(qv_obj_t self, qv_obj_t value) {
    // Takes the truth value of any Python object, so 1 hides the shape and 0 or None shows it.
    common_hal_vectorio_vector_shape_set_hidden(geometry(self).shape, qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_hidden_obj, get_hidden);
QV_DEFINE_CONST_FUN_OBJ_2(set_hidden_obj, set_hidden);
QV_PROPERTY_GETSET(hidden_obj, &get_hidden_obj, &set_hidden_obj);

qv_obj_t get_pixel_shader(qv_obj_t self) {
    return common_hal_vectorio_vector_shape_get_pixel_shader(geometry(self).shape);
}
qv_obj_t set_pixel_shader(qv_obj_t self, qv_obj_t value) {
    common_hal_vectorio_vector_shape_set_pixel_shader(geometry(self).shape, value);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_pixel_shader_obj, get_pixel_shader);
QV_DEFINE_CONST_FUN_OBJ_2(set_pixel_shader_obj, set_pixel_shader);
QV_PROPERTY_GETSET(pixel_shader_obj, &get_pixel_shader_obj, &set_pixel_shader_obj);

qv_obj_t get_color_index(qv_obj_t self) {
    // Undoes the plus one of stored_color_index. The cast matters for a stored 0, which would
    // otherwise read as -1 instead of 65535.
    return QV_OBJ_NEW_SMALL_INT((uint16_t)(*geometry(self).color_index - 1));
}
qv_obj_t set_color_index(qv_obj_t self, qv_obj_t value) {
    // One lookup yields both the index to write and the event to notify. The colour index lives in
    // the geometry, not in the drawing object, so this setter has to send the notification itself.
    geometry_t g = geometry(self);
    *g.color_index = stored_color_index(value);
    // Comes after the store so that whoever is notified finds the new index.
    vectorio_notify(g.on_dirty);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(get_color_index_obj, get_color_index);
QV_DEFINE_CONST_FUN_OBJ_2(set_color_index_obj, set_color_index);
QV_PROPERTY_GETSET(color_index_obj, &get_color_index_obj, &set_color_index_obj);

qv_obj_t contains(qv_obj_t self, qv_obj_t x, qv_obj_t y) {
    return qv_obj_new_bool(
        common_hal_vectorio_vector_shape_contains(geometry(self).shape, qv_obj_get_int(x), qv_obj_get_int(y)));
}
QV_DEFINE_CONST_FUN_OBJ_3(contains_obj, contains);

// A geometry is not itself drawable. This swaps it for its drawing object, which is what the
// functions in the draw protocol table work on.
void *draw_get_protocol_self(qv_obj_t self) {
    return geometry(self).shape;
}

// One table serves the three types, because draw_get_protocol_self sorts out the type at run time.
const vectorio_draw_protocol_t draw_protocol = {QV_QSTR_protocol_draw, draw_get_protocol_self,
                                                &vectorio_vector_shape_draw_protocol_impl};

// The same property objects can sit in three locals tables because their functions reach the
// fields through geometry(). The last entry has no comma after it, so the table using the macro
// adds one.
#define COMMON_MEMBERS                                                                                   \
    {QV_ROM_QSTR(QV_QSTR_x), QV_ROM_PTR(&x_obj)}, {QV_ROM_QSTR(QV_QSTR_y), QV_ROM_PTR(&y_obj)},          \
        {QV_ROM_QSTR(QV_QSTR_location), QV_ROM_PTR(&location_obj)},                                      \
        {QV_ROM_QSTR(QV_QSTR_hidden), QV_ROM_PTR(&hidden_obj)},                                          \
        {QV_ROM_QSTR(QV_QSTR_color_index), QV_ROM_PTR(&color_index_obj)},                                \
        {QV_ROM_QSTR(QV_QSTR_pixel_shader), QV_ROM_PTR(&pixel_shader_obj)},                              \
        {QV_ROM_QSTR(QV_QSTR_contains), QV_ROM_PTR(&contains_obj)}

// The argument layout attach relies on. Slot 1 is the geometry's own argument: radius for a
// circle, points for a polygon. A constructor with a different number of arguments must rearrange
// them into this order first.
enum { ARG_pixel_shader, ARG_size, ARG_x, ARG_y, ARG_color_index };

// The arguments after the geometry's own: x, y, color_index.
#define SHAPE_ARGS                                                                      \
    {QV_QSTR_x, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},                             \
        {QV_QSTR_y, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},                         \
        {QV_QSTR_color_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}}

// Gives the two link fields an empty state, because attach fills in the drawing object only at the
// end of construction. Size fields are left to the constructor and color_index to attach, so an
// object from here is not ready for use on its own.
template <typename T> T *make_geometry(const qv_obj_type_t *type) {
    T *self = qv_obj_malloc(T, type);
    self->on_dirty = {nullptr, nullptr};
    self->draw_protocol_instance = qv_const_none;
    return self;
}

// Last step of each constructor: stores the colour index, then creates the drawing object and ties
// it to the geometry. The size or point fields must be set before this call, because the drawing
// object is given the geometry along with functions that work out its area and pixels.
template <typename T>
void attach(T *self, const qv_arg_val_t *args, const vectorio_ishape_t &ishape_without_shape) {
    self->color_index = stored_color_index(args[ARG_color_index].u_obj);
    // Callers pass None as the shape because they supply only the functions. The argument is
    // const, so a copy is made to put the geometry in.
    vectorio_ishape_t ishape = ishape_without_shape;
    ishape.shape = QV_OBJ_FROM_PTR(self);
    // From here the two objects refer to each other: the geometry holds the drawing object, which
    // was given the geometry and the address of its on_dirty field.
    self->draw_protocol_instance =
        vectorio_vector_shape_make(ishape.shape, ishape, args[ARG_pixel_shader].u_obj, args[ARG_x].u_int,
                                   args[ARG_y].u_int, &self->on_dirty);
}

// ---- Circle ---------------------------------------------------------------------------

qv_obj_t circle_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // Rows must stay in the order of the shared ARG_ enum, with radius in the ARG_size slot.
    static const qv_arg_t allowed[] = {
        {QV_QSTR_pixel_shader, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_radius, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        SHAPE_ARGS,
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, args);
    // Checked before the object is allocated. The constructor refuses anything below 1, whereas
    // the radius property follows stored_size, where -5 becomes 5 and 0 stays 0.
    qv_int_t radius = qv_arg_validate_int_min(args[ARG_size].u_int, 1, QV_QSTR_radius);
    // Uses the fixed circle type, not the type argument, since geometry() recognises a circle by
    // exactly this type.
    auto *self = make_geometry<vectorio_circle_t>(&vectorio_circle_type);
    self->radius = (uint16_t)radius;
    attach(self, args, {qv_const_none, common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel});
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t circle_get_radius(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(((vectorio_circle_t *)QV_OBJ_TO_PTR(self))->radius);
}
qv_obj_t circle_set_radius(qv_obj_t self_in, qv_obj_t value) {
    auto *self = (vectorio_circle_t *)QV_OBJ_TO_PTR(self_in);
    // The stored radius can differ from the value given, so reading the property back shows what
    // stored_size made of it.
    self->radius = stored_size(value);
    vectorio_notify(&self->on_dirty);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(circle_get_radius_obj, circle_get_radius);
QV_DEFINE_CONST_FUN_OBJ_2(circle_set_radius_obj, circle_set_radius);
QV_PROPERTY_GETSET(circle_radius_obj, &circle_get_radius_obj, &circle_set_radius_obj);

const qv_rom_map_elem_t circle_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_radius), QV_ROM_PTR(&circle_radius_obj)},
    COMMON_MEMBERS,
};
QV_DEFINE_CONST_DICT(circle_locals_dict, circle_locals_table);

// ---- Rectangle ------------------------------------------------------------------------

qv_obj_t rectangle_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // A rectangle has two sizes, which pushes x, y and color_index one place along. The shared
    // enum does not fit this table: its ARG_x is 2, where height sits here.
    enum { ARG_shader, ARG_width, ARG_height, ARG_rx, ARG_ry, ARG_rcolor };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_pixel_shader, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_width, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_height, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        SHAPE_ARGS,
    };
    qv_arg_val_t parsed[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, parsed);
    // Width is checked first, so when both sizes are below 1 the error names width.
    qv_int_t width = qv_arg_validate_int_min(parsed[ARG_width].u_int, 1, QV_QSTR_width);
    qv_int_t height = qv_arg_validate_int_min(parsed[ARG_height].u_int, 1, QV_QSTR_height);
    auto *self = make_geometry<vectorio_rectangle_t>(&vectorio_rectangle_type);
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    // The common layout: shader, one size, x, y, color_index.
    qv_arg_val_t args[5] = {parsed[ARG_shader], parsed[ARG_width], parsed[ARG_rx], parsed[ARG_ry], parsed[ARG_rcolor]};
    // The width in slot 1 only keeps the places right. attach does not read it, and both sizes are
    // already stored in the object.
    attach(self, args,
           {qv_const_none, common_hal_vectorio_rectangle_get_area, common_hal_vectorio_rectangle_get_pixel});
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t rectangle_get_width(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(((vectorio_rectangle_t *)QV_OBJ_TO_PTR(self))->width);
}
qv_obj_t rectangle_set_width(qv_obj_t self_in, qv_obj_t value) {
    auto *self = (vectorio_rectangle_t *)QV_OBJ_TO_PTR(self_in);
    // Changes one side only; height keeps its value, and the notification covers this one change.
    self->width = stored_size(value);
    vectorio_notify(&self->on_dirty);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(rectangle_get_width_obj, rectangle_get_width);
QV_DEFINE_CONST_FUN_OBJ_2(rectangle_set_width_obj, rectangle_set_width);
QV_PROPERTY_GETSET(rectangle_width_obj, &rectangle_get_width_obj, &rectangle_set_width_obj);

qv_obj_t rectangle_get_height(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(((vectorio_rectangle_t *)QV_OBJ_TO_PTR(self))->height);
}
qv_obj_t rectangle_set_height(qv_obj_t self_in, qv_obj_t value) {
    auto *self = (vectorio_rectangle_t *)QV_OBJ_TO_PTR(self_in);
    self->height = stored_size(value);
    // Setting width and then height notifies twice, once after each store.
    vectorio_notify(&self->on_dirty);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(rectangle_get_height_obj, rectangle_get_height);
QV_DEFINE_CONST_FUN_OBJ_2(rectangle_set_height_obj, rectangle_set_height);
QV_PROPERTY_GETSET(rectangle_height_obj, &rectangle_get_height_obj, &rectangle_set_height_obj);

const qv_rom_map_elem_t rectangle_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&rectangle_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&rectangle_height_obj)},
    COMMON_MEMBERS,
};
QV_DEFINE_CONST_DICT(rectangle_locals_dict, rectangle_locals_table);

// ---- Polygon --------------------------------------------------------------------------

qv_obj_t checked_points(qv_obj_t points) {
    // Only a list will do: a tuple of points raises a TypeError that names both the expected and
    // the given type.
    if (!qv_obj_is_type(points, &qv_type_list)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_points, QV_QSTR_list,
                                (qstr)qv_obj_get_type(points)->name);
    }
    // Hands back the same list, so the check can be wrapped around an argument. The items in the
    // list are not looked at here.
    return points;
}

qv_obj_t polygon_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    static const qv_arg_t allowed[] = {
        {QV_QSTR_pixel_shader, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_points, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        SHAPE_ARGS,
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, args);
    // Checked before anything is allocated, so a wrong type leaves no half-built polygon behind.
    qv_obj_t points = checked_points(args[ARG_size].u_obj);
    auto *self = make_geometry<vectorio_polygon_t>(&vectorio_polygon_type);
    // The function that sets the points also serves the property setter, where the polygon already
    // holds points. A new object must therefore start as a valid empty one and not with whatever
    // was in its memory.
    self->points_list = nullptr;
    self->len = 0;
    // Has to come before attach, so that the drawing object is created for a polygon that already
    // has its points.
    common_hal_vectorio_polygon_set_points(self, points);
    attach(self, args, {qv_const_none, common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel});
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t polygon_get_points(qv_obj_t self) {
    return common_hal_vectorio_polygon_get_points((vectorio_polygon_t *)QV_OBJ_TO_PTR(self));
}
qv_obj_t polygon_set_points(qv_obj_t self_in, qv_obj_t value) {
    auto *self = (vectorio_polygon_t *)QV_OBJ_TO_PTR(self_in);
    // The type check runs first, so a value that is not a list leaves the old points in place and
    // sends no notification.
    common_hal_vectorio_polygon_set_points(self, checked_points(value));
    vectorio_notify(&self->on_dirty);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(polygon_get_points_obj, polygon_get_points);
QV_DEFINE_CONST_FUN_OBJ_2(polygon_set_points_obj, polygon_set_points);
QV_PROPERTY_GETSET(polygon_points_obj, &polygon_get_points_obj, &polygon_set_points_obj);

const qv_rom_map_elem_t polygon_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_points), QV_ROM_PTR(&polygon_points_obj)},
    COMMON_MEMBERS,
};
QV_DEFINE_CONST_DICT(polygon_locals_dict, polygon_locals_table);

} // namespace

// The three types differ in constructor and locals but share the draw protocol. The accessor flag
// goes with the property entries in their locals tables.
QV_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, QV_QSTR_Circle, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, circle_make_new,
                         protocol, &draw_protocol, locals_dict, &circle_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, QV_QSTR_Rectangle, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         rectangle_make_new, protocol, &draw_protocol, locals_dict, &rectangle_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, QV_QSTR_Polygon, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, polygon_make_new,
                         protocol, &draw_protocol, locals_dict, &polygon_locals_dict);

// Python reaches the types through these entries; a further shape needs a row here as well as a
// branch in geometry().
static const qv_rom_map_elem_t vectorio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_vectorio)},
    {QV_ROM_QSTR(QV_QSTR_Circle), QV_ROM_PTR(&vectorio_circle_type)},
    {QV_ROM_QSTR(QV_QSTR_Polygon), QV_ROM_PTR(&vectorio_polygon_type)},
    {QV_ROM_QSTR(QV_QSTR_Rectangle), QV_ROM_PTR(&vectorio_rectangle_type)},
};
static QV_DEFINE_CONST_DICT(vectorio_module_globals, vectorio_module_globals_table);
QV_DEFINE_CONST_MODULE(vectorio_module, vectorio_module_globals);
