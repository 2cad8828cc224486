// The cell work of the yearly update of dynamic glaciers: when it is due,
// deep snow of a partly glacierized cell moving onto its glacier part, the
// ageing of the firn layers and the start of a glacier on a cell whose snow
// pack has grown too deep. Pure functions of their arguments.
#pragma once

#include <span>

#include "core/model_date.h"

namespace torva::snow {

// Total, solid and liquid storage of one part of a cell [mm].
struct SnowStorages {
  double total = 0.0;
  double solid = 0.0;
  double liquid = 0.0;
};

// True for the step whose end (hour stamp plus `shift` minutes) is the first
// to reach the end of day `eval_day`.`eval_month`: the step that ends at or
// after 24:00 of that day and begins before it. Once a year for any step
// length and hour convention.
bool YearlyUpdateDue(const ModelDate& stamp, double interval,  // [min]
                     double shift,                             // [min]
                     int eval_day, int eval_month);

// Moves the snow above `max_pack` [mm] of the open part of a cell with
// glacierized fraction f (0 < f < 1) onto its glacier part, solid and
// liquid in their ratio, so that the cell's mass stays: the glacier part
// gains (1 - f) / f times the depth the open part loses. Returns the depth
// moved from the open part [mm]; 0 when the pack is not above max_pack.
double MoveDeepSnow(SnowStorages& open, SnowStorages& glacier, double f, double max_pack);

// Ages the firn stack (levels 0..L: 0 the firn water equivalent, 1 the
// youngest layer, L the oldest, whose content leaves the firn): the layers
// move down one level, `snow` becomes layer 1 and is emptied. Returns the
// new firn water equivalent [mm], also held in level 0.
double AgeFirn(std::span<double> levels, SnowStorages& snow);

// A glacier of fraction f starts on a cell without glacier whose open snow
// pack exceeds max_pack: the glacier part takes the open part's snow, the
// snow above max_pack moves onto it as in MoveDeepSnow, and the glacier
// part's snow becomes the only firn layer. Returns the depth moved.
double StartGlacier(SnowStorages& open, SnowStorages& glacier, std::span<double> levels, double f,
                    double max_pack);

// Keeps a cell's snow water when its glacierized fraction changes from
// `f_old` to `f_new` (both clipped to 0..1). The storages are depths per
// area of their part, so each part keeps its water on its new area; where
// the open part vanishes its water joins the glacier part, and where the
// glacier part vanishes its water joins the open part. Returns the depth
// the glacier part took from a vanished open part [mm per glacier area],
// which the glacier's mass balance books.
double KeepSnowWater(SnowStorages& open, SnowStorages& glacier, double f_old, double f_new);

// Keeps a cell's firn water when its glacierized fraction changes from
// `f_old` to `f_new` (both clipped to 0..1). The firn layers (levels 1..L of
// `levels`, level 0 their sum) are depths over the glacier part, so they are
// spread over its new area. Where the glacier part vanishes its firn leaves
// the stack, which is emptied; the depth it held over the old glacier part
// [mm] is returned for the snow of the part that remains.
double KeepFirnWater(std::span<double> levels, double f_old, double f_new);

}  // namespace torva::snow
