#pragma once
// The controller's parameter objects (plain, range, string list) with their
// plain/normalised conversion and text forms, and the container that keeps them in
// order of addition. Parameters never cross the module boundary.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "IEditController.h"

namespace Steinberg::Vst {

// Plain parameter: plain value = normalised value.
class Parameter {
 public:
  explicit Parameter(const ParameterInfo& info);
  // Texts may be null; each is copied up to 127 units and a terminating zero.
  Parameter(const TChar* title, ParamID id, const TChar* units = nullptr,
            ParamValue defaultNormalized = 0.0, int32 stepCount = 0,
            int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
            const TChar* shortTitle = nullptr);
  virtual ~Parameter() = default;

  const ParameterInfo& getInfo() const { return info_; }
  ParameterInfo& getInfo() { return info_; }
  void setTitle(const TChar* title);

  // Control thread. Stores v clamped to [0, 1]; true when the value changed.
  virtual bool setNormalized(ParamValue v);
  ParamValue getNormalized() const { return valueNormalized_; }

  // Control thread. "On"/"Off" for one step, otherwise "%.4f".
  virtual void toString(ParamValue valueNormalized, String128 string) const;
  // Control thread. Reads a number ("%lf") and uses it unclamped as normalised value.
  virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
  virtual ParamValue toPlain(ParamValue valueNormalized) const;
  virtual ParamValue toNormalized(ParamValue plainValue) const;

 protected:
  ParameterInfo info_{};
  ParamValue valueNormalized_ = 0.0;
};

// Plain range [min, max]; with stepCount > 1 an integer range of stepCount + 1 values.
class RangeParameter : public Parameter {
 public:
  RangeParameter(const TChar* title, ParamID id, const TChar* units = nullptr,
                 ParamValue minPlain = 0.0, ParamValue maxPlain = 1.0,
                 ParamValue defaultPlain = 0.0, int32 stepCount = 0,
                 int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
                 const TChar* shortTitle = nullptr);

  void toString(ParamValue valueNormalized, String128 string) const override;
  bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
  ParamValue toPlain(ParamValue valueNormalized) const override;
  ParamValue toNormalized(ParamValue plainValue) const override;

  ParamValue getMin() const { return minPlain_; }
  ParamValue getMax() const { return maxPlain_; }

 private:
  ParamValue minPlain_;
  ParamValue maxPlain_;
};

// A list of texts; plain value = item index, step count = items - 1.
class StringListParameter : public Parameter {
 public:
  StringListParameter(const TChar* title, ParamID id, const TChar* units = nullptr,
                      int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                      UnitID unitId = kRootUnitId, const TChar* shortTitle = nullptr);

  // Control thread.
  void appendString(const TChar* string);
  size_t itemCount() const { return strings_.size(); }

  void toString(ParamValue valueNormalized, String128 string) const override;
  // Exact match of an item; false when none matches.
  bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
  ParamValue toPlain(ParamValue valueNormalized) const override;
  ParamValue toNormalized(ParamValue plainValue) const override;

 private:
  std::vector<std::u16string> strings_;
};

// Parameters in order of addition (the index hosts see) and by id (the newest
// parameter of an id wins).
class ParameterContainer {
 public:
  // Control thread. Returns the added parameter.
  Parameter* addParameter(std::unique_ptr<Parameter> parameter);
  int32 getParameterCount() const { return static_cast<int32>(ordered_.size()); }
  Parameter* getParameterByIndex(int32 index) const;
  Parameter* getParameter(ParamID id) const;
  void removeAll();

 private:
  std::vector<std::unique_ptr<Parameter>> ordered_;
  std::unordered_map<ParamID, Parameter*> byId_;
};

}  // namespace Steinberg::Vst
