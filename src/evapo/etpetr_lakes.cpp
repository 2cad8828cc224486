// Open water: the settings of [lake_model] that evapotranspiration uses and
// the lake and pond grids it links.
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "evapo/etpetr.h"
#include "grids/grid_names.h"

namespace torva {

namespace {
// Reads the lake settings and links the grids by which the real evapotranspiration recognises open
// water. Nothing happens without a lake grid, and a spin-up switches the lakes off after the flag
// is read. Otherwise a non-zero flag brings in the remaining values and the lake code and pond
// pointers.
const std::string kBanner = "\n=======================================\n";
}  // namespace

void verdunstungsmodellklasse::InitLakeModel(std::string_view section_name) {
  // Without a lake grid the section is not even opened, and lake_ keeps the values it had.
  if (FindLakeGrid("INFO: ", ".\n") == 0) return;
  SectionReader s(*diag_, name_);
  OpenControlSection(s, section_name);
  s.ReadValue(lake_.flag, "flow control parameter for ");
  if (settings_.spin_up != 0) {
    lake_.flag = 0;
  } else if (lake_.flag != 0) {
    int init_method = 0;
    s.ReadValue(init_method, "initialization method for ");
    lake_.init_method = static_cast<LakeInitMethod>(init_method);
    s.ReadValue(lake_.albedo, "Albedo_OpenWater for ");
    s.ReadValue(lake_.roughness, "z0_OpenWater for ");
    // These three are not read from the control file: open water always gets zero here.
    lake_.resistance = 0.0;
    lake_.leaf_area_index = 0.0;
    lake_.cover = 0.0;
    lake_codes_ = grid_table()[GridIndex(kLakeCodesId)].data;
    // The top ponding storage is only a fallback, tried when the first grid is missing.
    int pond = FindGrid(kPondingStorageId, true);
    if (pond == 0) pond = FindGrid(kPondingStorageTopId, true);
    if (pond == 0)
      Fatal(*diag_, kCodeControlOpen,
            kBanner +
                "!!!! ERROR !!!! \n\n\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                "\nboth grids as well as the MAXPOND grid must be present.\n" +
                kBanner);
    // Linked, not copied: RealEvapotranspirationRow lowers this pond as it evaporates.
    pond_ = grid_table()[pond].data;
    if (!IsLakeInitMethod(lake_.init_method))
      Fatal(*diag_, kCodeLakeInitMethod,
            kBanner + "!!!! ERROR !!!! \n\n Error in initialization method for " +
                std::string(section_name) +
                ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
                "In either case, theta_soil will be set to saturated, if the cell is marked as "
                "lake and POND is > 0.\n" +
                kBanner);
  }
  if (!s.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing " + settings_.control_file + "after reading initialization method for " +
              std::string(section_name));
}

}  // namespace torva
