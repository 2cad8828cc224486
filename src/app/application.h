// The application object of one control file: it builds the grid table, the
// statistics list, the set-up and every sub-model in a fixed order, runs the
// time loop with the Ctrl-C menu and clears everything at the end. This base
// holds what both programs share; each program derives its own class (the
// Richards model of torvavzo in src/app/vzo, the TOPMODEL-type model of
// torvavcz in src/app/vcz), which fixes the order of construction, of the
// step and of the teardown, and provides MakeModellApplication.
//
// The application owns every object it builds. Sub-models are made through
// the virtual Make* functions, so that tests can put recording doubles in
// their place.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/base/dump_options.h"
#include "app/base/model_settings.h"
#include "app/base/start_state.h"
#include "control/output_lock.h"
#include "core/error_codes.h"
#include "core/memory_handling.h"

namespace torva {

class DiagStream;
class GridTable;
class StatisticsList;
class defaultini;
class meteointerpol;
class modelobject;
class teilmodellklasse;
class tracer_ini_class;
class RegionalSuperposition;
class precicorrclass;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class abflussmodellklasse;
class SpecialOutputClass;
class data_assimilation;
class SP_class;
struct HruRecord;

// Command states of the time loop.
inline constexpr int kStateNone = 0;
inline constexpr int kStateInterrupt = 1;  // pressed, or stop at the end of this step
inline constexpr int kStateStopNow = 2;
inline constexpr int kStateFlush = 3;
inline constexpr int kStateStopAccepted = 99;

class ModellApplication : public memory_handling {
 public:
  explicit ModellApplication(DiagStream& diag);
  ~ModellApplication() override;

  // Builds the application for the control file argv[index]; a failure
  // writes its entry and throws the code on.
  void init(int argc, const char* const* argv, int index);
  // Runs the model period; returns the command state of the last step.
  int run();
  // Flushes every buffer, writes the end-of-run results and deletes every
  // object built by init.
  void ClearMemory();

  // The dump options of the command line (torvavzo), handed to the soil
  // model, the snow model and the surface routing.
  void SetDumpOptions(const DumpOptions& dump) { dump_ = dump; }

  // What the interrupt handler sets from 0 to 1.
  volatile std::sig_atomic_t* command_state() { return &command_state_; }
  int initialized() const { return state_; }
  bool end_of_period() const { return end_of_period_ != 0; }
  const ModelDate& date() const { return date_; }

 protected:
  virtual void Build(int argc, const char* const* argv, int index) = 0;
  virtual int Loop() = 0;
  virtual void Clear() = 0;

  // Factories of the set-up and the shared sub-models.
  virtual std::unique_ptr<defaultini> MakeSetUp(const std::string& control_file,
                                                ProgramVariant variant);
  virtual std::unique_ptr<meteointerpol> MakeInterpolator(const std::string& name, int grid_index);
  virtual std::unique_ptr<schneemodellklasse> MakeSnow();
  virtual std::unique_ptr<interzeptionsmodellklasse> MakeInterception();
  virtual std::unique_ptr<abflussmodellklasse> MakeRouting(StartState start);

  // Operations of the set-up that the frame calls on it; virtual so that
  // tests can record their place in the run.
  // [SpinUp] through the set-up, which builds the response units; the
  // switch reaches every sub-model built afterwards.
  virtual SpinUpSettings ReadSpinUp();
  // Periodic grids, then the vegetation update of the program (`minutes`:
  // the step of evapotranspiration, 1440 while it is off).
  virtual void SetUpPeriodicGrids(const ModelDate& date, int minutes);
  virtual void UpdateVegetation(const ModelDate& date, int minutes) = 0;
  // Standard and variable grids by write code, then their zone statistics.
  virtual void SetUpStepOutputs(const ModelDate& date);
  virtual void SetUpFlushStatistics();

  // Construction steps shared by both programs, in their order.
  void BuildFrame(const std::string& control_file, ProgramVariant variant);
  // torvavzo switches the station warnings of "irrigation_amounts" off.
  void BuildInterpolators();
  void BuildTracerSettings();
  void BuildSuperposition();
  void BuildPrecipitationCorrection();
  void BuildRadiationCorrection();
  void BuildEvapotranspiration();
  void BuildSnow();
  void BuildInterception();
  void BuildRouting(StartState start);
  void BuildSpecialOutput(int sub_steps);
  void BuildDataAssimilation(int sub_steps);

  // Time-loop pieces shared by both programs.
  // Date of the step from interpolator 1; -9999 without interpolators.
  void TakeDate();
  // After the state files of a step or of the end of the run: the state
  // manifest of each folder that received one (collective; written by
  // process 0).
  void WriteStateManifests();
  // Maximum of the command state over all processes, taken by every process.
  void ShareCommandState();
  // Maximum of `own` over all processes (collective).
  static int SharedMaximum(int own);
  // The Ctrl-C menu on process 0 when an interrupt is pending (collective).
  void MakeRequestsCommon();
  // Interpolators end their period with the current record; the sub-models
  // get its date as their write date; the state becomes 99.
  void StopAtThisStep(const std::vector<modelobject*>& targets);
  // Regression set-up and interpolation of every interpolator, with the
  // precipitation correction around the superposition.
  void Meteorology();
  void WriteMeteorology();
  // The start of every step: meteorology, periodic grids, data
  // assimilation, the meteorological outputs, the radiation correction and
  // the potential evapotranspiration.
  void BeginStep();
  // The end of every step: the discharge routing, the outputs of the set-up
  // and the special output of the step.
  void RouteAndWrite(const ModelDate& date);
  // Advances every interpolator; sets the end-of-period flag.
  void AdvanceInputs();
  // FATAL 77 when a grid of the grid table would be written over a file the
  // run reads (output_guard.cpp); the last step of the construction.
  void CheckOutputsAgainstInputs();
  // With TORVA_GRID_MEMORY set in the environment, every process writes to
  // standard error what the grid table's entries hold (GridMemoryCensus)
  // per cell of its own (bench/README.md, "Memory per cell").
  void WriteGridMemory();
  // The ERROR entry for an interpolator whose input ran out before the end
  // of the period; the first one is kept in short_input_.
  void NoteShortInput(meteointerpol& interpolator);
  // True when the run reached the end of its period with its inputs.
  bool ReachedEndWithData() const { return short_input_.empty(); }
  void RewindInputs();
  // Menu text and the answer read from standard input.
  virtual int AskUser();

  // Tracer set-up of one sub-model with `count` tracers of the settings.
  void InitTracersOf(teilmodellklasse& model, int count);

  // Teardown pieces.
  void FlushInterpolators();
  void DeleteInterpolators();
  // Destroys the interpolators (the last first), the tracer settings and the
  // routing.
  void DestroyFirstObjects();
  // Destroys interception, snow, evapotranspiration, radiation correction,
  // superposition, precipitation correction, special output, data
  // assimilation and the set-up, then the lists and the grid table.
  void DestroyLastObjects();

  // Owned objects. The lock of the output folder goes last.
  OutputFolderLock output_lock_;
  std::unique_ptr<GridTable> grids_;
  std::unique_ptr<StatisticsList> statistics_;
  std::unique_ptr<defaultini> setup_;
  std::unique_ptr<ModelSettings> settings_;
  std::vector<std::unique_ptr<meteointerpol>> interpolators_;  // interpolator i at i - 1
  std::unique_ptr<tracer_ini_class> tracers_;
  std::unique_ptr<RegionalSuperposition> superposition_;
  std::unique_ptr<precicorrclass> precicorr_;
  std::unique_ptr<expokorrklasse> expokorr_;
  std::unique_ptr<verdunstungsmodellklasse> evapo_;
  std::unique_ptr<schneemodellklasse> snow_;
  std::unique_ptr<interzeptionsmodellklasse> interception_;
  std::unique_ptr<abflussmodellklasse> routing_;
  std::unique_ptr<SpecialOutputClass> special_;
  std::unique_ptr<data_assimilation> assimilation_;
  std::vector<SP_class*> reservoirs_;  // owned by the routing

  std::string control_file_name_;
  volatile std::sig_atomic_t command_state_ = kStateNone;
  // An interrupt that arrived during the request check of a step, for the
  // check of the next one.
  bool interrupt_kept_ = false;
  int end_of_period_ = 0;
  // The first meteorological input that ran out before the end of the
  // period: the run cannot reach its end and does not end with success.
  std::string short_input_;
  ModelDate date_;
  int next_free_grid_ = 0;
  int interception_method_ = 0;
  int interception_before_snow_ = 0;
  SpinUpSettings spin_up_;
  // The response units of the spin-up; entry 0 is a placeholder.
  std::vector<HruRecord> response_units_;
  DumpOptions dump_;
};

// The application of the program being built.
std::unique_ptr<ModellApplication> MakeModellApplication(DiagStream& diag);

}  // namespace torva
