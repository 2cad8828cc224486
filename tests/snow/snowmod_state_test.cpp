// The snow model's section of the storage content file: the text written at
// the end of a run, read back at the start of the next, the start modes, and
// the files that do not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error_codes.h"
#include "snow/snowmod_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva::test {
namespace {

class SnowStorageTest : public SnowFixture {
 protected:
  // The small grid (subbasins 1 and 2) with a static glacier model whose
  // storages start at 0.5, 0.25 and 0.125 mm.
  void SetUp() override { InitSmall(); }
  std::unique_ptr<schneemodellklasse> Make(bool glacier) {
    SnowSection s;
    s.dir = dir();
    if (glacier) {
      Put("ice_firn", {1, 0.5, X, 0, 1, 0, X, 0, 0, 0, 0, 0});
      s.after +=
          "[ice_firn]\n1\n6\n4\n3\n2\n0.01\n0.01\n0.005\n0.005\n5\n10\n3\n0.5\n0.25\n0.125\n" +
          dir() + "firnmelt.asc\n0\n" + dir() + "qfirn.stat 0\n" + dir() + "icemelt.asc\n0\n" +
          dir() + "qice.stat 0\n" + dir() + "qglac.stat 0\n";
    }
    auto model = Build(s);
    model->SetInitialized(1);
    return model;
  }
  std::string File() const { return dir() + "storage_0"; }
  static double Q(const schneemodellklasse& m, int which, int subbasin) {
    return m.glacier_outflow(which, subbasin);
  }
};

constexpr const char* kTwoSubbasins =
    "[snow_model]\n2 (number of subasins)\n"
    "1\t1.500000(TG code and Qice_slr value)\n"
    "1\t2.250000(TG code and Qfirn_slr value)\n"
    "1\t0.000001(TG code and Qsnow_slr value)\n"
    "2\t4.000000(TG code and Qice_slr value)\n"
    "2\t0.000000(TG code and Qfirn_slr value)\n"
    "2\t7.125000(TG code and Qsnow_slr value)\n\n";

// Read after the other sections, written back at the end after them: the
// same text again.
TEST_F(SnowStorageTest, SectionIsReadAndWrittenBack) {
  WriteFile(File(), "[SurfaceRoutingModel]\n0 (x)\n" + std::string(kTwoSubbasins));
  auto model = Make(true);
  model->ReadStorageContent(File(), StartState::Decode(1));
  EXPECT_EQ(Q(*model, 0, 1), 1.5);
  EXPECT_EQ(Q(*model, 1, 1), 2.25);
  EXPECT_EQ(Q(*model, 2, 1), 0.000001);
  EXPECT_EQ(Q(*model, 0, 2), 4.0);
  EXPECT_EQ(Q(*model, 2, 2), 7.125);
  WriteFile(File(), "soil\n");
  model->DeleteModule();
  EXPECT_EQ(ReadFile(File()), "soil\n" + std::string(kTwoSubbasins));
}

// With grids in double precision the outflows keep every digit, so that a
// later run goes on from exactly the values this one ended with.
TEST_F(SnowStorageTest, DoublePrecisionGridsKeepEveryDigit) {
  fx_->settings.write_double_grids = true;
  constexpr const char* kFull =
      "[snow_model]\n2 (number of subasins)\n"
      "1\t0.10000000000000001(TG code and Qice_slr value)\n"
      "1\t2.3456789012345678e-07(TG code and Qfirn_slr value)\n"
      "1\t1234.5678901234567(TG code and Qsnow_slr value)\n"
      "2\t0(TG code and Qice_slr value)\n"
      "2\t3(TG code and Qfirn_slr value)\n"
      "2\t0.33333333333333331(TG code and Qsnow_slr value)\n\n";
  WriteFile(File(), kFull);
  auto model = Make(true);
  model->ReadStorageContent(File(), StartState::Decode(1));
  EXPECT_EQ(Q(*model, 0, 1), 0.1);
  EXPECT_EQ(Q(*model, 1, 1), 2.3456789012345678e-07);
  EXPECT_EQ(Q(*model, 2, 2), 1.0 / 3.0);
  WriteFile(File(), "");
  model->DeleteModule();
  EXPECT_EQ(ReadFile(File()), kFull);
}

struct ModeCase {
  int mode;
  bool read;
  bool written;
};

// Start mode 0 writes without reading; 2 and 4 neither read nor write.
TEST_F(SnowStorageTest, StartModes) {
  for (const ModeCase& k : {ModeCase{0, false, true}, ModeCase{1, true, true},
                            ModeCase{2, false, false}, ModeCase{4, false, false}}) {
    SCOPED_TRACE(k.mode);
    InitSmall();
    WriteFile(File(), kTwoSubbasins);
    auto model = Make(true);
    model->ReadStorageContent(File(), StartState::Decode(k.mode));
    EXPECT_EQ(Q(*model, 0, 1), k.read ? 1.5 : 0.5);
    EXPECT_EQ(model->storage_file().empty(), !k.written);
    std::filesystem::remove(File());
    model->DeleteModule();
    EXPECT_EQ(std::filesystem::exists(File()), k.written);
  }
}

struct BadFile {
  const char* name;
  std::string text;
  const char* entry;
};

// A file of 12 subbasins read by a model with 13 (here 1 against 2), a
// subbasin code in place of the running index, a value missing: FATAL 71.
TEST_F(SnowStorageTest, MismatchesEndWith71) {
  const BadFile cases[] = {
      {"other number of subbasins", "[snow_model]\n1 (number of subasins)\n",
       "(snow model) error in storage file content reading number of subbasins:\nvalue in actual "
       "control is:   2\nbut value in storage file is: 1\nTorva throws..."},
      {"subbasin code instead of the index",
       "[snow_model]\n2 (number of subasins)\n1\t1.0(a)\n1\t1.0(b)\n1\t1.0(c)\n7\t1.0(d)\n",
       "reading subbasin code:\nvalue in actual control is:   2\nbut value in storage file is: 7"},
      {"value missing", "[snow_model]\n2 (number of subasins)\n1\tx\n",
       "no number found in the storage content file"},
  };
  for (const BadFile& k : cases) {
    SCOPED_TRACE(k.name);
    InitSmall();
    WriteFile(File(), k.text);
    auto model = Make(true);
    EXPECT_EQ(FatalCode([&] { model->ReadStorageContent(File(), StartState::Decode(1)); }),
              kCodeStorageContent);
    EXPECT_TRUE(Has(Screen(), k.entry)) << Screen();
    model->DeleteModule();
  }
}

// A file that cannot be opened, and one whose only "[snow_model]" is its
// last line without a line break: warnings and the initial outflows.
TEST_F(SnowStorageTest, MissingFileOrSectionIsAColdStart) {
  auto model = Make(true);
  model->ReadStorageContent(dir() + "none", StartState::Decode(1));
  EXPECT_TRUE(
      Has(Screen(), "in snow/glacier model: error opening storage content file " + dir() + "none"))
      << Screen();
  EXPECT_TRUE(Has(Screen(), "glacier model will be run with cold start initialization values"));
  WriteFile(File(), "[routing]\n1\n[snow_model]");
  model->ReadStorageContent(File(), StartState::Decode(1));
  EXPECT_TRUE(Has(Screen(),
                  "in snow/glacier model: [snow_model] not found in storage "
                  "content file " +
                      File()))
      << Screen();
  EXPECT_EQ(Q(*model, 0, 2), 0.5);
  EXPECT_EQ(Q(*model, 2, 2), 0.125);
  model->DeleteModule();
}

// Without glacier storages the section holds zeros; a model that never
// finished its set-up writes nothing; a file that cannot be written ends the
// run with the write error naming it.
TEST_F(SnowStorageTest, WritingWithoutGlaciersOrSetUp) {
  auto model = Make(false);
  model->ReadStorageContent(File(), StartState::Decode(1));
  model->DeleteModule();
  EXPECT_EQ(
      ReadFile(File()),
      "[snow_model]\n2 (number of subasins)\n"
      "1\t0.000000(TG code and Qice_slr value)\n1\t0.000000(TG code and Qfirn_slr value)\n"
      "1\t0.000000(TG code and Qsnow_slr value)\n2\t0.000000(TG code and Qice_slr value)\n"
      "2\t0.000000(TG code and Qfirn_slr value)\n2\t0.000000(TG code and Qsnow_slr value)\n\n");

  InitSmall();
  std::filesystem::remove(File());
  auto unfinished = Make(false);
  unfinished->SetInitialized(0);
  unfinished->ReadStorageContent(File(), StartState::Decode(0));
  unfinished->DeleteModule();
  EXPECT_FALSE(std::filesystem::exists(File()));

  InitSmall();
  auto blocked = Make(false);
  blocked->ReadStorageContent(dir() + "no_dir/storage", StartState::Decode(0));
  EXPECT_EQ(FatalCode([&] { blocked->DeleteModule(); }), kCodeWriteError);
  EXPECT_TRUE(Has(Screen(),
                  "the section [snow_model] could not be written to the storage "
                  "content file \"" +
                      dir() + "no_dir/storage\""))
      << Screen();
}

}  // namespace
}  // namespace torva::test
