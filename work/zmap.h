// KtZmap2: the work as a height field.
//
// A regular grid of nx x ny nodes in the XY plane; node (i, j) lies at
// origin + (i * pitch_x, j * pitch_y) and holds a float height and a 16-bit
// node code (node_code.h). Both live in contiguous arrays, X fastest
// (index i + j * nx), because the cutter lowers heights millions of times per
// program. The header is kept as the 1024 bytes of the ".zmp" work file, so a
// work read and saved again is the same file byte for byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "work/node_code.h"
#include "work/zmap_header.h"

namespace tarvik {

// An axis-aligned box, for growing a map to cover a shape.
struct ZmapBox {
  double x_min, y_min, z_min, x_max, y_max, z_max;
};

// Upper bounds of the material heights in blocks of nodes, kept by the fast
// cutter from one cut to the next (zmap_cut_fast.cpp). A block's bound
// counts only while its stamp equals `generation`; the map starts a new
// generation whenever its nodes or its grid may change in any other way, so
// a bound never outlives a change the cutter did not make itself.
struct KtBlockBound {
  float max = 0;
  std::uint32_t stamp = 0;
};

struct KtZmapCutBounds {
  // Side by side, so that a test reads one cache line.
  std::vector<KtBlockBound> blocks;
  std::uint32_t generation = 1;
  int blocks_x = 0, blocks_y = 0;
};

class KtZmap2 {
 public:
  // The largest number of nodes a map may hold (about 12 GB of arrays).
  static constexpr std::int64_t kMaxNodes = std::int64_t{2} * 1000 * 1000 * 1000;

  KtZmap2();
  virtual ~KtZmap2();
  // Copies are deep: two maps never share arrays.
  KtZmap2(const KtZmap2& other);
  KtZmap2& operator=(const KtZmap2& other);

  // The virtual operations that the display and five-axis variants replace.
  virtual std::int64_t DataSize() const;
  // Makes room for nx * ny nodes; with `fill`, every height becomes z and
  // every code code & 0xFF. False when the memory cannot be had.
  virtual bool AllocData(bool fill = false, std::uint16_t code = 0, float z = 0);
  virtual void FreeData();
  // Writes the work file through a temporary file; the old file survives a
  // failed save. False when the map is empty or the save fails.
  virtual bool SaveData(const std::filesystem::path& path);
  virtual bool DumpText(const std::filesystem::path& path) const;
  // Reads a work file. The header is checked before anything is allocated,
  // and the map changes only when the whole file was read; else it stays as
  // it was and error() says why.
  virtual bool LoadData(const std::filesystem::path& path);
  // LoadData on the bytes of a work file held in memory.
  bool LoadFromMemory(std::string_view bytes);
  virtual bool LoadHeader(const std::filesystem::path& path);
  virtual bool LoadLegacy(const std::filesystem::path& path);
  virtual bool RewriteHeader(const std::filesystem::path& path);
  virtual float GetTopZ() const { return top_z(); }
  virtual float GetBaseZ(int i, int j) const { return base_z(); }
  virtual int GetNodeState(int i, int j) const { return codes_[Index(i, j)] != 0 ? 2 : 0; }
  virtual void RaiseNode(int i, int j, float z, std::uint16_t code);
  virtual void MaskCodes(std::uint16_t mask);
  virtual void SetCodeAll(std::uint16_t code);

  // Why the last load or save failed (English, without the file name).
  const std::string& error() const { return error_; }

  // Header fields.
  const ZmapHeader& header() const { return header_; }
  int nx() const { return header_.Int(zmap_offset::kNx); }
  int ny() const { return header_.Int(zmap_offset::kNy); }
  float pitch_x() const { return header_.Float(zmap_offset::kPitchX); }
  float pitch_y() const { return header_.Float(zmap_offset::kPitchY); }
  float origin_x() const { return header_.Float(zmap_offset::kOriginX); }
  float origin_y() const { return header_.Float(zmap_offset::kOriginY); }
  float bottom_z() const { return header_.Float(zmap_offset::kBottomZ); }
  float base_z() const { return header_.Float(zmap_offset::kBaseZ); }
  float top_z() const { return header_.Float(zmap_offset::kTopZ); }
  int code_mode() const { return header_.Int(zmap_offset::kCodeMode); }
  int default_code() const { return header_.Int(zmap_offset::kDefaultCode); }
  int color_mode() const { return header_.Int(zmap_offset::kColorMode); }
  int turn_over_state() const { return header_.Int(zmap_offset::kTurnOver); }
  std::array<float, 3> turn_centre() const;
  int five_axis_state() const { return header_.Int(zmap_offset::kFiveAxis); }
  std::array<int, 4> changed_rect() const;
  std::string material_name() const;
  std::array<float, kCoefficientCount> coefficients() const;

  void set_grid(int nx, int ny);
  void set_pitch(float pitch_x, float pitch_y);
  void set_origin(float x, float y);
  void set_bottom_z(float z) { header_.SetFloat(zmap_offset::kBottomZ, z); }
  void set_base_z(float z) { header_.SetFloat(zmap_offset::kBaseZ, z); }
  void set_top_z(float z) { header_.SetFloat(zmap_offset::kTopZ, z); }
  void set_default_code(int code) { header_.SetInt(zmap_offset::kDefaultCode, code); }
  void set_code_mode(int mode) { header_.SetInt(zmap_offset::kCodeMode, mode); }
  void set_color_mode(int mode) { header_.SetInt(zmap_offset::kColorMode, mode); }
  void set_turn_over(int state, float cx, float cy, float cz);
  void set_five_axis_state(int state) { header_.SetInt(zmap_offset::kFiveAxis, state); }
  void set_changed_rect(int x_min, int y_min, int x_max, int y_max);
  void set_changed_rect_empty() { set_changed_rect(32767, 32767, -1, -1); }

  // Node arrays (nx * ny entries once allocated).
  std::int64_t node_count() const { return std::int64_t{nx()} * ny(); }
  bool HasArrays() const { return !heights_.empty(); }
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx(); }
  // The writable accessors drop the cut bounds: a pointer or reference they
  // give may be written until the map is next cut, not after.
  float* heights() {
    DropCutBounds();
    return heights_.data();
  }
  const float* heights() const { return heights_.data(); }
  std::uint16_t* codes() {
    DropCutBounds();
    return codes_.data();
  }
  const std::uint16_t* codes() const { return codes_.data(); }
  float& Height(int i, int j) {
    DropCutBounds();
    return heights_[Index(i, j)];
  }
  float Height(int i, int j) const { return heights_[Index(i, j)]; }
  std::uint16_t& Code(int i, int j) {
    DropCutBounds();
    return codes_[Index(i, j)];
  }
  std::uint16_t Code(int i, int j) const { return codes_[Index(i, j)]; }

  // For the fast cutter, which keeps the cut bounds true itself: the node
  // arrays without dropping the bounds, and the bounds.
  struct CutAccess {
    float* heights;
    std::uint16_t* codes;
    KtZmapCutBounds* bounds;
  };
  CutAccess AccessForCutting() { return {heights_.data(), codes_.data(), &cut_bounds_}; }
  // Every bound kept so far stops counting.
  void DropCutBounds() {
    if (++cut_bounds_.generation == 0) {
      for (KtBlockBound& block : cut_bounds_.blocks) block.stamp = 0;
      cut_bounds_.generation = 1;
    }
  }

  void CopyFrom(const KtZmap2& other) { *this = other; }
  bool IsEmpty() const { return node_count() == 0; }

  // The node column (row) at x (y), or -1 outside the grid.
  int NodeIndexX(double x) const;
  int NodeIndexY(double y) const;
  // 0 outside the grid (z = base_z), -1 for an empty node (z = base_z),
  // 1 for material (z = its height).
  int NodeHeight(int i, int j, float& z) const;
  // The height at (x, y), interpolated between the surrounding nodes; see
  // the .cpp for the results.
  int HeightAt(double x, double y, float& z, std::uint16_t& code) const;

  void UpdateLimits();
  void ShiftZ(float dz);

  // Material of the work: name (at most 32 bytes) and its six coefficients.
  void SetMaterialName(std::string_view name);
  void SetMaterialCoefficients(const std::array<double, kCoefficientCount>& coefficients);
  // Puts coefficients outside 1e-4..1000 back to 1 and cuts a name of 32
  // bytes or more to 32; false when anything had to change.
  bool CheckMaterial();

  void ClearHighBytes();
  void ClearSteepMarks();
  void ClearJigAndHard();
  void KeepJigAndHard();
  void RestoreHardMarks(const std::vector<std::uint16_t>& saved);
  std::vector<std::uint16_t> CopyCodes() const { return codes_; }

  // A box of material with nodes at cell centres (see the .cpp).
  bool CreateBox(std::uint16_t code, double size_x, double size_y, double height, double pitch, double x0,
                 double y0, double z0, bool border);
  bool GrowToBox(const ZmapBox& box);
  // 1 when merged, -1 (and both maps unchanged) when the pitches differ.
  int Merge(const KtZmap2& other);
  int FillHoles();
  void TurnOver();
  void TurnOverStock(bool skip, float cx, float cz);
  void Invert();

  // Counters outside the header, kept by the cutting code.
  long long triangles_rasterised = 0;
  long long triangles_touching = 0;

 protected:
  // Reads a work file's bytes from `file` of `file_size` bytes.
  bool ReadData(std::FILE* file, std::uint64_t file_size);
  bool WriteData(platform::SafeFileWriter& out) const;

 private:
  void Fail(std::string reason) { error_ = std::move(reason); }
  // fopen, with the reason kept in error() when it fails.
  std::FILE* Open(const std::filesystem::path& path, const char* mode);
  // ReadData, then close; a read work's whole grid counts as changed.
  bool ReadAndClose(std::FILE* file, std::uint64_t file_size);

  ZmapHeader header_;
  std::vector<float> heights_;
  std::vector<std::uint16_t> codes_;
  std::string error_;
  // Not copied: a copy starts without bounds.
  KtZmapCutBounds cut_bounds_;
};

// The header of a new, empty work.
ZmapHeader NewZmapHeader();

}  // namespace tarvik
