#pragma once
// One declarative engine for every record read from or written to JSON. A record is a table of
// fields in declaration order; the same table reads the object form and the array form and
// writes the object form.
//
//   struct Sample { std::string name; std::uint32_t count = 0; std::optional<bool> flag; };
//   template <> struct pm::json::RecordOf<Sample> {
//     static const auto& table() {
//       static const auto t = pm::json::Record<Sample>("Sample")
//                                 .required("name", &Sample::name)
//                                 .with_default("count", &Sample::count, 7)
//                                 .optional("flag", &Sample::flag);
//       return t;
//     }
//   };
//   Sample s = pm::json::read<Sample>(value);   pm::json::Value v = pm::json::write(s);
//   pm::json::write_into(text_writer, s);        // the same object, straight as text
//
// Put the RecordOf specialisation in the record's own header, right after the struct, so that
// every user sees it before asking whether the record is Readable.
//
// Object form: members are taken in their order; a key met twice is "duplicate field `k`", a key
// of no field is skipped (or, with refuse_unknown(), "unknown field `k`, expected ..."); each
// value is read at once by its field's type, the first error ends the reading; afterwards the
// first missing required field in declaration order is "missing field `k`".
// Array form (unless object_only()): element i is field i. A missing element takes the field's
// default; for any other field it is "invalid length <i>, expected struct <Name> with <N>
// elements", unless short_array_leaves_rest_absent() is set, when optional fields become none
// and required ones keep the record's initial value. An array longer than the record is
// "invalid length <len>, expected fewer elements in array" once the first N elements were read
// (with counts_excess_in_sequence(): "..., expected <N> elements in sequence", the wording of a
// reader of buffered content). An optional field declared with InArray::MayEnd may be left off
// the array's end like a field with a default, and is then none.
// Anything else is "invalid type: <found>, expected struct <Name>".
// Null is none for an optional field and a wrong type for every other.
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"

namespace pm::json {

// How an optional field that holds none is written.
enum class WhenNone { Null, Omit };

// Whether the array form must reach an optional field or may end before it (the field is then
// none, as when its key is absent).
enum class InArray { Needed, MayEnd };

// Presence of a field read by a custom reader: absent is "missing field", or leaves the member
// as the record's initial value.
enum class Need { Required, Optional };

template <class T>
class Record {
 public:
  explicit Record(std::string name) : name_(std::move(name)) {}

  // --- record-level options ---
  Record& refuse_unknown() {
    refuse_unknown_ = true;
    return *this;
  }
  Record& object_only() {
    array_form_ = false;
    return *this;
  }
  Record& short_array_leaves_rest_absent() {
    rest_absent_ = true;
    return *this;
  }
  Record& counts_excess_in_sequence() {
    excess_in_sequence_ = true;
    return *this;
  }

  // --- fields, in declaration order ---

  // Must be present; null is a wrong type unless M itself accepts null.
  template <class M>
  Record& required(std::string_view key, M T::*member) {
    check_codec<M>();
    return add(key, Absent::Missing, reader<M>(member), nullptr, writer<M>(member), text_writer<M>(member));
  }

  // Absent (object form) or beyond the array's end: the default. Null is read by M.
  template <class M, class D>
  Record& with_default(std::string_view key, M T::*member, D value) {
    check_codec<M>();
    return add(key, Absent::Default, reader<M>(member),
               [member, def = M(std::move(value))](T& t) { t.*member = def; }, writer<M>(member),
               text_writer<M>(member));
  }
  template <class M>
  Record& with_default(std::string_view key, M T::*member) {
    return with_default(key, member, M{});
  }

  // Absent or null: none. Written as null, or left out with WhenNone::Omit.
  template <class M>
  Record& optional(std::string_view key, std::optional<M> T::*member, WhenNone none = WhenNone::Null,
                   InArray in_array = InArray::Needed) {
    check_codec<std::optional<M>>();
    auto write = [member, none](const T& t, const std::string& k, Members& out) {
      const auto& o = t.*member;
      if (!o && none == WhenNone::Omit) return;
      out.emplace_back(k, Codec<std::optional<M>>::write(o));
    };
    auto write_text = [member, none](const T& t, const std::string& k, TextWriter& w) {
      const auto& o = t.*member;
      if (!o && none == WhenNone::Omit) return;
      w.key(k);
      write_into(w, o);
    };
    return add(key, in_array == InArray::MayEnd ? Absent::Default : Absent::None, reader<std::optional<M>>(member),
               [member](T& t) { t.*member = std::nullopt; }, std::move(write), std::move(write_text));
  }

  // Escape hatch for a field whose JSON is not simply its type's: `read` is called with every
  // present value (null included) and returns the member; `write` returns its Value, or a
  // std::optional<Value> whose none leaves the key out.
  template <class M, class R, class W>
  Record& custom(std::string_view key, M T::*member, R read, W write, Need need = Need::Required) {
    auto r = [member, read = std::move(read)](T& t, const Value& v) { t.*member = read(v); };
    using Out = std::invoke_result_t<const W&, const M&>;
    auto w = [member, write](const T& t, const std::string& k, Members& out) {
      if constexpr (std::is_same_v<Out, std::optional<Value>>) {
        if (auto v = write(t.*member)) out.emplace_back(k, std::move(*v));
      } else {
        out.emplace_back(k, Value(write(t.*member)));
      }
    };
    auto wt = [member, write = std::move(write)](const T& t, const std::string& k, TextWriter& out) {
      if constexpr (std::is_same_v<Out, std::optional<Value>>) {
        if (auto v = write(t.*member)) out.key(k).tree(*v);
      } else {
        out.key(k).tree(Value(write(t.*member)));
      }
    };
    return add(key, need == Need::Required ? Absent::Missing : Absent::Keep, std::move(r), nullptr,
               std::move(w), std::move(wt));
  }

  // --- the engine ---

  T read(const Value& v) const {
    if (v.is_object()) return read_object(v.get_ref<const Value::object_t&>());
    if (v.is_array() && array_form_) return read_array(v.get_ref<const Value::array_t&>());
    fail(msg::invalid_type(v, expected()));
  }

  Value write(const T& t) const {
    Value out(Value::value_t::object);
    auto& members = static_cast<Members&>(out.get_ref<Value::object_t&>());
    members.reserve(fields_.size());
    for (const auto& f : fields_) f.write(t, f.key, members);
    return out;
  }

  // The object write() builds, written as text.
  void write_text(TextWriter& w, const T& t) const {
    w.begin_object();
    for (const auto& f : fields_) f.write_text(t, f.key, w);
    w.end_object();
  }

  // False when reading `v` is bound to fail: not a form this record reads, or an object that
  // lacks a required key. Lets an untagged union skip shapes without raising their errors.
  bool could_read(const Value& v) const {
    if (v.is_array()) return array_form_;
    if (!v.is_object()) return false;
    for (const auto& f : fields_)
      if (f.absent == Absent::Missing && !v.contains(f.key)) return false;
    return true;
  }

  std::string expected() const { return "struct " + name_; }
  const std::string& name() const { return name_; }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  using Members = Value::object_t::Container;
  enum class Absent { Missing, Default, None, Keep };
  struct Field {
    std::string key;
    Absent absent;
    std::function<void(T&, const Value&)> read;
    std::function<void(T&)> set_absent;  // for Default and None
    std::function<void(const T&, const std::string&, Members&)> write;
    std::function<void(const T&, const std::string&, TextWriter&)> write_text;
  };

  template <class M>
  static void check_codec() {
    static_assert(Readable<M> && Writable<M>, "the field's type needs a pm::json::Codec (or a RecordOf table)");
  }
  template <class M, class P>
  static auto reader(P member) {
    return [member](T& t, const Value& v) { t.*member = Codec<M>::read(v); };
  }
  template <class M, class P>
  static auto writer(P member) {
    return [member](const T& t, const std::string& k, Members& out) { out.emplace_back(k, Codec<M>::write(t.*member)); };
  }
  template <class M, class P>
  static auto text_writer(P member) {
    return [member](const T& t, const std::string& k, TextWriter& w) {
      w.key(k);
      write_into(w, t.*member);
    };
  }

  Record& add(std::string_view key, Absent absent, std::function<void(T&, const Value&)> read,
              std::function<void(T&)> set_absent,
              std::function<void(const T&, const std::string&, Members&)> write,
              std::function<void(const T&, const std::string&, TextWriter&)> write_text) {
    std::string k(key);
    if (!index_.emplace(k, fields_.size()).second) throw std::logic_error("record " + name_ + " declares `" + k + "` twice");
    keys_.push_back(k);
    fields_.push_back(
        Field{std::move(k), absent, std::move(read), std::move(set_absent), std::move(write), std::move(write_text)});
    return *this;
  }

  // Marks of the fields met so far, without a heap allocation for ordinary records.
  class Seen {
   public:
    explicit Seen(std::size_t n) {
      if (n > kInline) heap_.resize(n);
    }
    bool get(std::size_t i) const { return heap_.empty() ? inline_[i] : static_cast<bool>(heap_[i]); }
    void set(std::size_t i) {
      if (heap_.empty()) inline_[i] = true;
      else heap_[i] = true;
    }

   private:
    static constexpr std::size_t kInline = 96;
    bool inline_[kInline] = {};
    std::vector<bool> heap_;
  };

  void take_absent(const Field& f, T& out) const {
    if (f.set_absent) f.set_absent(out);
  }

  T read_object(const Value::object_t& members) const {
    T out{};
    Seen seen(fields_.size());
    for (const auto& [k, v] : members) {
      const auto it = index_.find(k);
      if (it == index_.end()) {
        if (refuse_unknown_) fail(msg::unknown_field(k, keys_));
        continue;
      }
      const std::size_t i = it->second;
      if (seen.get(i)) fail(msg::duplicate_field(k));
      seen.set(i);
      fields_[i].read(out, v);
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen.get(i)) continue;
      const Field& f = fields_[i];
      if (f.absent == Absent::Missing) fail(msg::missing_field(f.key));
      take_absent(f, out);
    }
    return out;
  }

  T read_array(const Value::array_t& elements) const {
    T out{};
    const std::size_t n = elements.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (i < n) {
        f.read(out, elements[i]);
      } else if (f.absent == Absent::Default || rest_absent_) {
        take_absent(f, out);
      } else {
        fail(msg::invalid_length(i, with_elements()));
      }
    }
    if (n > fields_.size()) fail(msg::invalid_length(n, excess_in_sequence_ ? in_sequence() : "fewer elements in array"));
    return out;
  }

  std::string with_elements() const {
    return expected() + " with " + std::to_string(fields_.size()) + (fields_.size() == 1 ? " element" : " elements");
  }

  std::string in_sequence() const {
    return std::to_string(fields_.size()) + (fields_.size() == 1 ? " element in sequence" : " elements in sequence");
  }

  std::string name_;
  std::vector<Field> fields_;
  std::vector<std::string> keys_;
  std::unordered_map<std::string, std::size_t> index_;
  bool refuse_unknown_ = false;
  bool array_form_ = true;
  bool rest_absent_ = false;
  bool excess_in_sequence_ = false;
};

}  // namespace pm::json
