// The native part of the zuvaimg Python package: libzuvaimg's calls over Python
// buffers. The interpreter lock is released while a frame develops, so threads
// develop frames side by side; a progress callback takes it back for its call.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zuvaimg/zuvaimg.h"

namespace py = pybind11;

namespace {

// The exception classes, made at import: [0] is zuvaimg.Error, the others are
// indexed by zuvaimg::Error. The module holds them as attributes; these
// references keep them for the life of the process.
PyObject* g_errors[zuvaimg::kErrors.size() + 1] = {};

[[noreturn]] void raise_error(zuvaimg::Error code, const std::string& message) {
    PyErr_SetString(g_errors[static_cast<int>(code)], message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void raise_error(zuvaimg::Error code) { raise_error(code, std::string(zuvaimg::describe(code))); }

// A picture as Python holds it: the library's Picture, and the shape and
// strides its buffer views point to.
struct Developed {
    explicit Developed(zuvaimg::Picture developed) : picture(std::move(developed)) {
        const auto w = static_cast<Py_ssize_t>(picture.width);
        shape[0] = picture.height, shape[1] = w, shape[2] = 3;
        strides[0] = 3 * w, strides[1] = 3, strides[2] = 1;
    }
    zuvaimg::Picture picture;
    Py_ssize_t shape[3] = {};
    Py_ssize_t strides[3] = {};
};

Developed picture_of(zuvaimg::Result result) {
    if (!result) raise_error(result.code());
    return Developed(std::move(*result));
}

// The pixels as a read-only (height, width, 3) array of bytes: what encode_bmp
// writes is what develop_* made. A view needs nothing released (its shape and
// strides live in the picture), so the type has no release hook, and readers
// that refuse objects with one (Pillow's decoders) take the picture too.
int get_picture_buffer(PyObject* object, Py_buffer* view, int flags) {
    Developed* developed = nullptr;
    try {
        developed = py::handle(object).cast<Developed*>();
    } catch (...) {
        view->obj = nullptr;
        PyErr_SetString(PyExc_TypeError, "not a zuvaimg.Picture");
        return -1;
    }
    // Rows of pixels are C-contiguous, never Fortran-contiguous.
    if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS) {
        view->obj = nullptr;
        PyErr_SetString(PyExc_BufferError, "a zuvaimg.Picture is not Fortran-contiguous");
        return -1;
    }
    std::vector<std::uint8_t>& rgb = developed->picture.rgb;
    if (PyBuffer_FillInfo(view, object, rgb.data(), static_cast<Py_ssize_t>(rgb.size()), 1, flags) != 0) return -1;
    if ((flags & PyBUF_ND) == PyBUF_ND) {
        view->ndim = 3;
        view->shape = developed->shape;
    }
    if ((flags & PyBUF_STRIDES) == PyBUF_STRIDES) view->strides = developed->strides;
    return 0;
}

// A view of a caller's buffer. While it is held the exporter keeps the memory
// where it is (a bytearray cannot be resized, an mmap cannot be closed), so the
// bytes may be read with the interpreter lock released.
class BufferView {
public:
    explicit BufferView(const py::handle& object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    const Py_buffer& operator*() const { return view_; }
    const Py_buffer* operator->() const { return &view_; }

private:
    Py_buffer view_{};
};

// The item format without its byte-order prefix ("B" when none is given).
std::string_view item_format(const Py_buffer& view) {
    std::string_view format = view.format != nullptr ? view.format : "B";
    if (!format.empty() && std::string_view("@=<>!").find(format.front()) != std::string_view::npos) {
        format.remove_prefix(1);
    }
    return format;
}

// Raw frames are bytes: unsigned, signed or char items of one byte each.
void require_bytes(const Py_buffer& view, const char* what) {
    const std::string_view format = item_format(view);
    if (view.itemsize != 1 || (format != "B" && format != "b" && format != "c")) {
        throw py::type_error(std::string(what) + " must be a buffer of bytes, not of items of format '" +
                             std::string(format) + "'");
    }
}

// The buffer's first `count` bytes in C order (all of them when it has fewer):
// its own memory when it is contiguous, otherwise a copy of just those bytes in
// `store`, so a large strided view costs only what the frame uses.
std::span<const std::uint8_t> leading_bytes(const Py_buffer& view, std::size_t count,
                                            std::vector<std::uint8_t>& store) {
    const std::size_t length = std::min(count, static_cast<std::size_t>(view.len));
    if (PyBuffer_IsContiguous(&view, 'C') != 0) return {static_cast<const std::uint8_t*>(view.buf), length};
    try {
        store.resize(length);
    } catch (const std::bad_alloc&) {
        raise_error(zuvaimg::Error::out_of_memory);
    }
    // An odometer over the indices, the last one fastest; items are one byte.
    const auto ndim = static_cast<std::size_t>(view.ndim);
    std::vector<Py_ssize_t> index(ndim, 0);
    const Py_ssize_t row_items = view.shape[ndim - 1];
    const Py_ssize_t step = view.strides[ndim - 1];
    std::size_t done = 0;
    while (done < length) {
        const char* row = static_cast<const char*>(view.buf);
        for (std::size_t d = 0; d + 1 < ndim; ++d) row += index[d] * view.strides[d];
        const std::size_t take = std::min(length - done, static_cast<std::size_t>(row_items));
        for (std::size_t i = 0; i < take; ++i) store[done + i] = static_cast<std::uint8_t>(row[i * step]);
        done += take;
        for (std::size_t d = ndim - 1; d-- > 0;) {
            if (++index[d] < view.shape[d]) break;
            index[d] = 0;
        }
    }
    return store;
}

// A flag argument as Python's truth of it; types without one (a str, a list) are
// refused by name, not with the repr of the call's other arguments.
bool flag_of(const py::handle& value, const char* name) {
    const PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
    if (!PyBool_Check(value.ptr()) && (number == nullptr || number->nb_bool == nullptr)) {
        throw py::type_error(std::string(name) + " must be True or False, not " + Py_TYPE(value.ptr())->tp_name);
    }
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

// An integer argument, or nullopt when it does not fit a long long.
std::optional<long long> integer_of(const py::handle& value) {
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return number;
}

// A picture side as the library takes it; a value no int holds is refused as
// any other size outside the pipeline's range.
int side_of(long long value) {
    if (value < 0 || value > INT_MAX) raise_error(zuvaimg::Error::refused_size);
    return static_cast<int>(value);
}

int side_of(const py::handle& value) {
    const std::optional<long long> number = integer_of(value);
    if (!number) raise_error(zuvaimg::Error::refused_size);
    return side_of(*number);
}

// Thrown through the library when the progress callback raised; the Python
// exception itself waits in the call's own slot until the lock is held again.
struct ProgressRaised {};

Developed develop_vga(const py::object& mosaic, const py::object& width, const py::object& height,
                      const py::object& progress) {
    const BufferView view(mosaic);
    require_bytes(*view, "the mosaic");
    if (view->ndim > 2) {
        raise_error(zuvaimg::Error::bad_argument,
                    "a mosaic has one or two dimensions, not " + std::to_string(view->ndim));
    }
    if (width.is_none() != height.is_none()) {
        raise_error(zuvaimg::Error::bad_argument, "give both width and height, or neither");
    }
    int w = 0;
    int h = 0;
    if (view->ndim == 2) {
        h = side_of(static_cast<long long>(view->shape[0]));
        w = side_of(static_cast<long long>(view->shape[1]));
        if (!width.is_none() && (side_of(width) != w || side_of(height) != h)) {
            raise_error(zuvaimg::Error::bad_argument, "width and height differ from the array's shape (" +
                                                          std::to_string(h) + ", " + std::to_string(w) + ")");
        }
    } else if (!width.is_none()) {
        w = side_of(width);
        h = side_of(height);
    } else if (const auto kind = zuvaimg::kind_of_size(static_cast<std::uint64_t>(view->len));
               kind && *kind != zuvaimg::FrameKind::library) {
        // A flat frame whose size tells its sides, as zuvaimg-batch knows them.
        w = zuvaimg::sides_of(*kind)[0], h = zuvaimg::sides_of(*kind)[1];
    } else {
        raise_error(zuvaimg::Error::refused_size,
                    "unknown frame size " + std::to_string(view->len) + " bytes (use width= and height=)");
    }
    if (!progress.is_none() && PyCallable_Check(progress.ptr()) == 0) {
        throw py::type_error("progress must be callable or None");
    }

    // A size the pipeline refuses is refused before any byte is copied.
    if (const zuvaimg::Result probe = zuvaimg::develop_vga({}, w, h); probe.code() == zuvaimg::Error::refused_size) {
        raise_error(zuvaimg::Error::refused_size);
    }
    std::vector<std::uint8_t> store;
    const std::span<const std::uint8_t> bytes =
        leading_bytes(*view, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), store);
    std::optional<py::error_already_set> raised;
    zuvaimg::Progress report;
    if (!progress.is_none()) {
        report = [&progress, &raised](int step, int total) {
            const py::gil_scoped_acquire locked;
            try {
                progress(step, total);
            } catch (py::error_already_set& error) {
                raised.emplace(std::move(error));
                throw ProgressRaised{};
            }
        };
    }
    std::optional<zuvaimg::Result> result;
    {
        const py::gil_scoped_release unlocked;
        try {
            result.emplace(zuvaimg::develop_vga(bytes, w, h, report));
        } catch (const ProgressRaised&) {
            // The callback's exception is raised below, with the lock held.
        }
    }
    if (raised) throw std::move(*raised);
    return picture_of(std::move(*result));
}

Developed develop_library_frame(const py::object& raw, const py::object& white_balance, const py::object& half_size) {
    const BufferView view(raw);
    require_bytes(*view, "the frame");
    const std::optional<long long> balance = integer_of(white_balance);
    if (!balance || *balance < INT_MIN || *balance > INT_MAX) raise_error(zuvaimg::Error::bad_argument);
    const bool half = flag_of(half_size, "half_size");
    std::vector<std::uint8_t> store;
    const std::span<const std::uint8_t> bytes =
        leading_bytes(*view, zuvaimg::bytes_of(zuvaimg::FrameKind::library), store);
    std::optional<zuvaimg::Result> result;
    {
        const py::gil_scoped_release unlocked;
        result.emplace(zuvaimg::develop_library_frame(bytes, static_cast<int>(*balance), half));
    }
    return picture_of(std::move(*result));
}

// The kind a develop_file job names: "auto" (none: the size tells) or a kind's name.
std::optional<zuvaimg::FrameKind> job_kind(const py::object& job) {
    if (py::isinstance<py::str>(job)) {
        const std::string name = job.cast<std::string>();
        if (name == "auto") return std::nullopt;
        if (const auto kind = zuvaimg::kind_named(name)) return kind;
    }
    std::string names = "auto";
    for (const zuvaimg::FrameKind kind : zuvaimg::kFrameKinds) names += ", " + std::string(zuvaimg::name_of(kind));
    const std::size_t last = names.rfind(", ");
    names.replace(last, 2, " or ");
    raise_error(zuvaimg::Error::bad_argument, "unknown job " + py::repr(job).cast<std::string>() + ": " + names);
}

// A frame the library read or settled, as (kind's name, width, height), or its
// reason raised: OSError (of the errno's subclass) when the file could not be
// read, RefusedSize with develop_file's hint, ShortInput.
py::tuple frame_or_raise(const zuvaimg::FrameRead& read, const py::object& filename) {
    switch (read.problem) {
        case zuvaimg::ReadProblem::none: break;
        case zuvaimg::ReadProblem::cannot_read:
            errno = read.error_number;
            if (filename.is_none())
                PyErr_SetFromErrno(PyExc_OSError);
            else
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
            throw py::error_already_set();
        case zuvaimg::ReadProblem::unknown_size: raise_error(zuvaimg::Error::refused_size, read.reason + " (use job=)");
        case zuvaimg::ReadProblem::too_short: raise_error(zuvaimg::Error::short_input, read.reason);
    }
    const auto [width, height] = zuvaimg::sides_of(read.kind);
    return py::make_tuple(std::string(zuvaimg::name_of(read.kind)), width, height);
}

// develop_file's reading of a path (bytes) or a descriptor (int) through the
// library: (kind's name, width, height, the frame's bytes). The lock is
// released while it reads, since a FIFO's read waits for its writer.
py::tuple read_frame(const py::object& source, const py::object& job, const py::object& filename) {
    const std::optional<zuvaimg::FrameKind> as = job_kind(job);
    std::vector<std::uint8_t> buffer;
    zuvaimg::FrameRead read;
    if (py::isinstance<py::bytes>(source)) {
        const std::string path = source.cast<std::string>();
        const py::gil_scoped_release unlocked;
        read = zuvaimg::read_frame(path.c_str(), as, buffer);
    } else {
        const int fd = source.cast<int>();
        const py::gil_scoped_release unlocked;
        read = zuvaimg::read_frame(fd, as, buffer);
    }
    const py::tuple frame = frame_or_raise(read, filename);
    return py::make_tuple(frame[0], frame[1], frame[2],
                          py::bytes(reinterpret_cast<const char*>(buffer.data()), read.size));
}

// For a file object read in Python: the bytes to ask of it for the job, and
// the frame in the `delivered` bytes it gave, as (kind's name, width, height).
std::size_t stream_bytes_to_read(const py::object& job) { return zuvaimg::stream_bytes_to_read(job_kind(job)); }

py::tuple frame_of_stream(std::size_t delivered, const py::object& job) {
    return frame_or_raise(zuvaimg::frame_of_stream(delivered, job_kind(job)), py::none());
}

// The BMP file's size for a picture of w x h, as the encoder lays it out.
std::uint64_t bmp_file_bytes(std::uint64_t w, std::uint64_t h) { return 14 + 40 + (w * 24 + 31) / 32 * 4 * h; }

// A plain (height, width, 3) array of uint8 as a Picture, without a resolution.
zuvaimg::Picture picture_from_array(const py::object& array) {
    const BufferView view(array);
    const std::string_view format = item_format(*view);
    if (view->itemsize != 1 || format != "B") {
        throw py::type_error("a picture is an array of uint8, not of items of format '" + std::string(format) + "'");
    }
    if (view->ndim != 3 || view->shape[2] != 3) {
        std::string shape;
        for (int d = 0; d < view->ndim; ++d) shape += (d == 0 ? "" : ", ") + std::to_string(view->shape[d]);
        raise_error(zuvaimg::Error::bad_argument, "a picture is an array of shape (height, width, 3), not (" + shape +
                                                      (view->ndim == 1 ? ",)" : ")"));
    }
    const auto h = static_cast<std::uint64_t>(view->shape[0]);
    const auto w = static_cast<std::uint64_t>(view->shape[1]);
    if (w == 0 || h == 0) raise_error(zuvaimg::Error::bad_argument, "a picture without pixels has no BMP file");
    if (w > INT_MAX || h > INT_MAX || bmp_file_bytes(w, h) > INT32_MAX) {
        raise_error(zuvaimg::Error::bad_argument, "the picture is too large for a BMP file");
    }
    zuvaimg::Picture picture;
    picture.width = static_cast<int>(w);
    picture.height = static_cast<int>(h);
    try {
        picture.rgb.resize(static_cast<std::size_t>(view->len));
    } catch (const std::bad_alloc&) {
        raise_error(zuvaimg::Error::out_of_memory);
    }
    if (PyBuffer_ToContiguous(picture.rgb.data(), &*view, view->len, 'C') != 0) throw py::error_already_set();
    return picture;
}

py::bytes encode_bmp(const py::object& picture) {
    std::optional<zuvaimg::Picture> converted;
    const zuvaimg::Picture* source = nullptr;
    if (py::isinstance<Developed>(picture)) {
        source = &picture.cast<const Developed&>().picture;
    } else {
        converted.emplace(picture_from_array(picture));
        source = &*converted;
    }
    std::vector<std::uint8_t> file;
    {
        const py::gil_scoped_release unlocked;
        try {
            file = zuvaimg::encode_bmp(*source);
        } catch (const std::bad_alloc&) {
            // Reported below, with the lock held.
        }
    }
    if (file.empty()) raise_error(zuvaimg::Error::out_of_memory);
    return {reinterpret_cast<const char*>(file.data()), file.size()};
}

// A picture's pickled state: (width, height, pixels_per_metre, pixels as bytes).
py::tuple state_of(const Developed& developed) {
    const zuvaimg::Picture& picture = developed.picture;
    const py::bytes rgb(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    return py::make_tuple(picture.width, picture.height, picture.pixels_per_metre, rgb);
}

// The picture a state gives back. A state is checked whole, for a pickle may
// come from anywhere: pixels that do not fill width x height would let a view
// read past them. Pickles call it through zuvaimg._picture_from_state (a
// native function does not pickle), never as __setstate__: no picture can be
// given another state after it was made, leaving a view of it dangling.
Developed from_state(const py::tuple& state) {
    const char* const refused = "not the state of a zuvaimg.Picture";
    if (state.size() != 4 || !PyBytes_Check(state[3].ptr())) raise_error(zuvaimg::Error::bad_argument, refused);
    zuvaimg::Picture picture;
    try {
        picture.width = state[0].cast<int>();
        picture.height = state[1].cast<int>();
        picture.pixels_per_metre = state[2].cast<int>();
    } catch (const py::cast_error&) {
        raise_error(zuvaimg::Error::bad_argument, refused);
    }
    const auto rgb = state[3].cast<std::string_view>();
    if (picture.width < 0 || picture.height < 0 ||
        rgb.size() != 3 * static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height)) {
        raise_error(zuvaimg::Error::bad_argument, refused);
    }
    picture.rgb.assign(rgb.begin(), rgb.end());
    return Developed(std::move(picture));
}

// A picture argument: a Picture as it is, any other array converted.
const zuvaimg::Picture& picture_argument(const py::object& picture, std::optional<zuvaimg::Picture>& converted) {
    if (py::isinstance<Developed>(picture)) return picture.cast<const Developed&>().picture;
    converted.emplace(picture_from_array(picture));
    return *converted;
}

// A time as seconds since 1970 UTC: None, an int, or a float (os.stat's
// st_mtime) taken to the second below it.
std::optional<std::int64_t> time_argument(const py::object& modified) {
    if (modified.is_none()) return std::nullopt;
    if (PyFloat_Check(modified.ptr()) != 0) {
        const double seconds = std::floor(PyFloat_AsDouble(modified.ptr()));
        if (!(seconds >= -9.2e18 && seconds <= 9.2e18))
            raise_error(zuvaimg::Error::bad_argument, "modified out of range");
        return static_cast<std::int64_t>(seconds);
    }
    const std::optional<long long> seconds = integer_of(modified);
    if (!seconds) raise_error(zuvaimg::Error::bad_argument, "modified out of range");
    return *seconds;
}

py::bytes encode_png(const py::object& picture, const py::object& modified) {
    std::optional<zuvaimg::Picture> converted;
    const zuvaimg::Picture& source = picture_argument(picture, converted);
    const std::optional<std::int64_t> time = time_argument(modified);
    std::vector<std::uint8_t> file;
    {
        const py::gil_scoped_release unlocked;
        try {
            file = zuvaimg::encode_png(source, time);
        } catch (const std::bad_alloc&) {
            // Reported below, with the lock held.
        }
    }
    if (file.empty()) raise_error(zuvaimg::Error::out_of_memory);
    return {reinterpret_cast<const char*>(file.data()), file.size()};
}

py::bytes encode_dng(const py::object& mosaic, const py::object& picture, const py::object& original_name,
                     const py::object& modified) {
    const BufferView view(mosaic);
    require_bytes(*view, "the mosaic");
    if (!py::isinstance<Developed>(picture)) throw py::type_error("picture must be the Picture develop_vga gave");
    const zuvaimg::Picture& developed = picture.cast<const Developed&>().picture;
    const auto needed = static_cast<Py_ssize_t>(developed.width) * developed.height;
    if (view->len < needed) raise_error(zuvaimg::Error::short_input);
    const std::string name = original_name.is_none() ? std::string() : original_name.cast<std::string>();
    const std::optional<std::int64_t> time = time_argument(modified);
    std::vector<std::uint8_t> store;
    const std::span<const std::uint8_t> bytes = leading_bytes(*view, static_cast<std::size_t>(needed), store);
    std::vector<std::uint8_t> file;
    {
        const py::gil_scoped_release unlocked;
        try {
            file = zuvaimg::encode_dng(bytes, developed.width, developed.height, developed, {name, time});
        } catch (const std::bad_alloc&) {
            // Reported below, with the lock held.
        }
    }
    if (file.empty()) raise_error(zuvaimg::Error::out_of_memory);
    return {reinterpret_cast<const char*>(file.data()), file.size()};
}

py::tuple shape_of(const Developed& developed) {
    return py::make_tuple(developed.shape[0], developed.shape[1], developed.shape[2]);
}

PyObject* make_error(py::module_& module, const char* name, const py::handle& bases, const char* doc) {
    const std::string qualified = std::string("zuvaimg.") + name;
    PyObject* error = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (error == nullptr) throw py::error_already_set();
    module.add_object(name, error);
    return error;
}

// An error's class name from the library's name of it: short_input gives ShortInput.
std::string class_name(std::string_view error_name) {
    std::string out;
    bool upper = true;
    for (const char c : error_name) {
        if (c == '_') {
            upper = true;
        } else {
            out += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return out;
}

// zuvaimg.Error and the built-in exception the error also is.
py::tuple error_and(PyObject* builtin) { return py::make_tuple(py::handle(g_errors[0]), py::handle(builtin)); }

constexpr const char* kEncodePngDoc =
    "encode_png(picture, modified=None) -> bytes\n"
    "\n"
    "The bytes of the PNG file of a picture: 8-bit RGB, the same pixels as its\n"
    "BMP, its resolution (pHYs) for a Picture that has one, and, given modified\n"
    "(seconds since 1970 UTC, as os.stat's st_mtime), that time as a tIME chunk:\n"
    "the bytes zuvaimg-batch --format png writes for a frame of that time.\n"
    "\n"
    "Raises BadArgument as encode_bmp does, TypeError, OutOfMemory.";

constexpr const char* kEncodeDngDoc =
    "encode_dng(mosaic, picture, original_name=None, modified=None) -> bytes\n"
    "\n"
    "The DNG master of a VGA frame: the mosaic's own codes as a raw image that\n"
    "raw editors develop, with picture (what develop_vga gave for the same\n"
    "mosaic) inside as the developed picture; original_name (the frame's file\n"
    "name) and modified (seconds since 1970 UTC) are recorded when given. The\n"
    "same bytes as zuvaimg-batch --format dng for the same frame, name and time.\n"
    "Library frames have no DNG master.\n"
    "\n"
    "Raises ShortInput for a mosaic shorter than the picture's frame, TypeError\n"
    "for a picture that is no Picture, OutOfMemory.";

constexpr const char* kModuleDoc =
    "Develops raw frames from a digital still camera into 24-bit pictures.\n"
    "\n"
    "The functions take any buffer of bytes (bytes, bytearray, memoryview, mmap,\n"
    "a numpy uint8 array) and return a Picture, which numpy and Pillow see as an\n"
    "array of shape (height, width, 3) of uint8, R G B, top row first. They\n"
    "release the interpreter lock while a frame develops, so threads develop\n"
    "frames side by side.";

constexpr const char* kPictureDoc =
    "A developed picture: height rows of width pixels, three bytes each (R, G, B),\n"
    "top row first, rows packed.\n"
    "\n"
    "Its pixels are read-only, so encode_bmp(picture) always gives the file the\n"
    "zuvaimg command writes (with the resolution library frames carry,\n"
    "pixels_per_metre). numpy.asarray(picture) and memoryview(picture) view them\n"
    "without a copy, as an array of shape (height, width, 3) of uint8;\n"
    "numpy.array(picture) is a copy to change. PIL.Image.fromarray(picture) copies\n"
    "them into Pillow's own layout. A picture pickles and copies (copy.copy,\n"
    "copy.deepcopy), so a ProcessPoolExecutor can return one.";

constexpr const char* kDevelopVgaDoc =
    "develop_vga(mosaic, width=None, height=None, progress=None) -> Picture\n"
    "\n"
    "Develops a Bayer mosaic of one byte per site, rows from the top, through\n"
    "zuvaimg's own colour pipeline. A 2-D array gives its size (height, width)\n"
    "itself; for a flat buffer give width and height (even, from 2 to 2728), or\n"
    "leave both out for a frame of 640x480 (307200 bytes) or 320x240 (76800).\n"
    "Bytes past the frame are ignored; the caller's bytes are never changed.\n"
    "\n"
    "progress, when given, is called as progress(step, total) after each step of\n"
    "the pipeline, on the calling thread; an exception it raises ends the call.\n"
    "\n"
    "Raises RefusedSize for a size the pipeline does not develop, ShortInput for\n"
    "fewer bytes than width * height, BadArgument for sizes that contradict the\n"
    "array's shape, OutOfMemory.";

constexpr const char* kDevelopLibraryDoc =
    "develop_library_frame(raw, white_balance=1, half_size=False) -> Picture\n"
    "\n"
    "Develops a colour-library frame (its first 125952 bytes) through the colour\n"
    "library into a 640x480 picture, or 320x240 with half_size, as the zuvaimg\n"
    "command does. white_balance is the colour library's value (-32768 to 32767;\n"
    "0 leaves the picture unbalanced).\n"
    "\n"
    "Raises ShortInput, BadArgument (white balance out of range),\n"
    "NoColourLibrary (libhuemill.so is not beside libzuvaimg), OutOfMemory.";

constexpr const char* kEncodeBmpDoc =
    "encode_bmp(picture) -> bytes\n"
    "\n"
    "The bytes of the 24-bit BMP file of a picture. For a Picture that develop_*\n"
    "returned they are the bytes the zuvaimg command writes for the same frame,\n"
    "resolution included. Any other (height, width, 3) array of uint8 (R, G, B,\n"
    "top row first) gives a BMP file of it without a resolution.\n"
    "\n"
    "Raises BadArgument for an array of another shape, without pixels or too\n"
    "large for a BMP file, TypeError for items other than uint8, OutOfMemory.";

}  // namespace

PYBIND11_MODULE(_zuvaimg, module) {
    py::options options;
    options.disable_function_signatures();  // each docstring opens with its own
    module.doc() = kModuleDoc;

    g_errors[0] =
        make_error(module, "Error", py::handle(PyExc_Exception), "A frame could not be developed or encoded.");
    // One class for each of the library's errors, named after it (refused_size:
    // RefusedSize), each also the built-in exception it is akin to.
    using zuvaimg::Error;
    struct PythonSide {
        Error error;
        PyObject* builtin;
        const char* doc;
    };
    const PythonSide sides[] = {
        {Error::refused_size, PyExc_ValueError, "The frame's size is not one the pipeline develops."},
        {Error::short_input, PyExc_ValueError, "Fewer bytes than the frame needs."},
        {Error::bad_argument, PyExc_ValueError, "An argument outside its range."},
        {Error::no_colour_library, PyExc_OSError, "The colour library (libhuemill.so) could not be loaded."},
        {Error::out_of_memory, PyExc_MemoryError, "Working memory could not be had."},
    };
    static_assert(std::size(sides) == zuvaimg::kErrors.size(), "a Python class for every error");
    for (const PythonSide& side : sides) {
        const std::string name = class_name(zuvaimg::error_name(side.error));
        g_errors[static_cast<int>(side.error)] = make_error(module, name.c_str(), error_and(side.builtin), side.doc);
    }

    py::class_<Developed> picture(module, "Picture", py::buffer_protocol(), kPictureDoc);
    picture
        .def_property_readonly(
            "width", [](const Developed& developed) { return developed.picture.width; }, "Pixels in a row.")
        .def_property_readonly(
            "height", [](const Developed& developed) { return developed.picture.height; }, "Rows.")
        .def_property_readonly(
            "pixels_per_metre", [](const Developed& developed) { return developed.picture.pixels_per_metre; },
            "The resolution the BMP file records (0: none).")
        .def_property_readonly("shape", &shape_of, "(height, width, 3), as numpy sees the picture.")
        .def_property_readonly(
            "__array_interface__",
            [](const Developed& developed) {
                py::dict interface;
                interface["version"] = 3;
                interface["shape"] = shape_of(developed);
                interface["typestr"] = "|u1";
                interface["data"] =
                    py::make_tuple(reinterpret_cast<std::uintptr_t>(developed.picture.rgb.data()), true);
                return interface;
            },
            "The pixels for numpy and Pillow: shape (height, width, 3), uint8, read-only.")
        .def("__reduce__",
             [](const Developed& developed) {
                 const py::object rebuild = py::module_::import("zuvaimg").attr("_picture_from_state");
                 return py::make_tuple(rebuild, py::make_tuple(state_of(developed)));
             })
        .def("__repr__", [](const Developed& developed) {
            return "<zuvaimg.Picture " + std::to_string(developed.picture.width) + "x" +
                   std::to_string(developed.picture.height) + ">";
        });
    PyBufferProcs* buffer = reinterpret_cast<PyTypeObject*>(picture.ptr())->tp_as_buffer;
    buffer->bf_getbuffer = get_picture_buffer;
    buffer->bf_releasebuffer = nullptr;
    picture.attr("__module__") = "zuvaimg";

    module.def("develop_vga", &develop_vga, py::arg("mosaic"), py::arg("width") = py::none(),
               py::arg("height") = py::none(), py::arg("progress") = py::none(), kDevelopVgaDoc);
    module.def("develop_library_frame", &develop_library_frame, py::arg("raw"), py::arg("white_balance") = 1,
               py::arg("half_size") = false, kDevelopLibraryDoc);
    module.def("encode_bmp", &encode_bmp, py::arg("picture"), kEncodeBmpDoc);
    module.def("picture_from_state", &from_state, py::arg("state"), "A pickled Picture back from its state.");
    module.def("encode_png", &encode_png, py::arg("picture"), py::arg("modified") = py::none(), kEncodePngDoc);
    module.def("encode_dng", &encode_dng, py::arg("mosaic"), py::arg("picture"), py::arg("original_name") = py::none(),
               py::arg("modified") = py::none(), kEncodeDngDoc);
    module.def("read_frame", &read_frame, py::arg("source"), py::arg("job"), py::arg("filename"),
               "develop_file's reading of a path or descriptor: (kind, width, height, bytes).");
    module.def("stream_bytes_to_read", &stream_bytes_to_read, py::arg("job"),
               "The bytes develop_file asks of a file object for the job.");
    module.def("frame_of_stream", &frame_of_stream, py::arg("delivered"), py::arg("job"),
               "The frame in the bytes a file object gave: (kind, width, height).");
    module.attr("__version__") = zuvaimg::version();
}
