#pragma once
// Layer path names of the output document (UTF-8).

namespace halvern {

inline constexpr char kMeshLayer[] = "背景";
inline constexpr char kBorderLayer[] = "边界11";
inline constexpr char kFaultLayer[] = "断层";
inline constexpr char kLabelledContourLayer[] = "Layer:\\等值线\\标注";
inline constexpr char kPlainContourLayer[] = "Layer:\\等值线\\无标注";

}  // namespace halvern
