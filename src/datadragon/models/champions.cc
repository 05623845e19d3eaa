/*
 * Binds the names used in the champion list's JSON to the members of the record types, one table
 * for each type. A table is a function-local static: it is built on the first call, which C++
 * makes safe between threads, and later calls return a reference to the same object. The tables
 * nest through the member types, so a Champion's info, image and stats are described by the tables
 * of their own structs.
 */
#include "datadragon/models/champions.h"

namespace datadragon::models {

// The member pointer is a template argument, so a value's type follows from the declaration in the
// header; a new member needs a line here as well to be tied to a JSON name.
const json::Fields<ChampionInfo>& ChampionInfo::JsonFields() {
  static const json::Fields<ChampionInfo> fields{
      json::Field<&ChampionInfo::Attack>("attack"),
      json::Field<&ChampionInfo::Defense>("defense"),
      json::Field<&ChampionInfo::Magic>("magic"),
      json::Field<&ChampionInfo::Difficulty>("difficulty"),
  };
  return fields;
}

const json::Fields<ChampionImage>& ChampionImage::JsonFields() {
  static const json::Fields<ChampionImage> fields{
      json::Field<&ChampionImage::Full>("full"), json::Field<&ChampionImage::Sprite>("sprite"),
      json::Field<&ChampionImage::Group>("group"), json::Field<&ChampionImage::X>("x"),
      json::Field<&ChampionImage::Y>("y"),         json::Field<&ChampionImage::W>("w"),
      json::Field<&ChampionImage::H>("h"),
  };
  return fields;
}

// Whole numbers and fractions are told apart by the members alone: Armor is an int64_t,
// Armorperlevel a double.
const json::Fields<ChampionStats>& ChampionStats::JsonFields() {
  static const json::Fields<ChampionStats> fields{
      json::Field<&ChampionStats::Hp>("hp"),
      json::Field<&ChampionStats::Hpperlevel>("hpperlevel"),
      json::Field<&ChampionStats::Mp>("mp"),
      json::Field<&ChampionStats::Mpperlevel>("mpperlevel"),
      json::Field<&ChampionStats::Movespeed>("movespeed"),
      json::Field<&ChampionStats::Armor>("armor"),
      json::Field<&ChampionStats::Armorperlevel>("armorperlevel"),
      json::Field<&ChampionStats::Spellblock>("spellblock"),
      json::Field<&ChampionStats::Spellblockperlevel>("spellblockperlevel"),
      json::Field<&ChampionStats::Attackrange>("attackrange"),
      json::Field<&ChampionStats::Hpregen>("hpregen"),
      json::Field<&ChampionStats::Hpregenperlevel>("hpregenperlevel"),
      json::Field<&ChampionStats::Mpregen>("mpregen"),
      json::Field<&ChampionStats::Mpregenperlevel>("mpregenperlevel"),
      json::Field<&ChampionStats::Crit>("crit"),
      json::Field<&ChampionStats::Critperlevel>("critperlevel"),
      json::Field<&ChampionStats::Attackdamage>("attackdamage"),
      json::Field<&ChampionStats::Attackdamageperlevel>("attackdamageperlevel"),
      json::Field<&ChampionStats::Attackspeedperlevel>("attackspeedperlevel"),
      json::Field<&ChampionStats::Attackspeed>("attackspeed"),
  };
  return fields;
}

// Key is a string because the number is held as text, such as "103"; it is a different member from
// Id, which is text too.
const json::Fields<Champion>& Champion::JsonFields() {
  static const json::Fields<Champion> fields{
      json::Field<&Champion::Version>("version"), json::Field<&Champion::Id>("id"),
      json::Field<&Champion::Key>("key"),         json::Field<&Champion::Name>("name"),
      json::Field<&Champion::Title>("title"),     json::Field<&Champion::Blurb>("blurb"),
      json::Field<&Champion::Info>("info"),       json::Field<&Champion::Image>("image"),
      json::Field<&Champion::Tags>("tags"),       json::Field<&Champion::Partype>("partype"),
      json::Field<&Champion::Stats>("stats"),
  };
  return fields;
}

// Data holds RawChampion values, whose UnmarshalJSON copies the text and succeeds whatever it is.
// A champion with an odd field therefore does not fail the reading of the list; that shows only
// when its text is read into a Champion. The map orders the entries by their JSON key, not by
// their place in the document.
const json::Fields<ChampionListUnformatted>& ChampionListUnformatted::JsonFields() {
  static const json::Fields<ChampionListUnformatted> fields{
      json::Field<&ChampionListUnformatted::Type>("type"),
      json::Field<&ChampionListUnformatted::Format>("format"),
      json::Field<&ChampionListUnformatted::Version>("version"),
      json::Field<&ChampionListUnformatted::Data>("data"),
  };
  return fields;
}

}  // namespace datadragon::models
