#pragma once
// Guessing what a movie file holds from its name: a TV episode ("The.Show.s02e05", "Show.4x05",
// "Some.Show.205.HDTV") or a movie with or without a year ("Some Movie (1999)").

#include <QString>
#include <optional>

namespace tavlora::metadata {

struct FileNameGuess {
    bool isTVShow = false;
    QString title;               // the movie title, or the show for TV
    std::optional<QString> year; // movies only; an empty text still asks the search for a year
    QString season;              // TV only, decimal
    QString episode;             // TV only, decimal

    bool operator==(const FileNameGuess&) const = default;
};

// name is a file name without its extension.
FileNameGuess guessFromFileName(const QString& name);

// Cuts release-group words off a movie title ("Movie Swesub" -> "Movie", "Title xvid dvdrip" -> "Title").
QString trimMovieTitle(const QString& title);

} // namespace tavlora::metadata
