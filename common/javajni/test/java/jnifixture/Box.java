package jnifixture;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

public class Box<T> {
  public T value;
  public List<T> items = new ArrayList<>();
  public Map<String, T> byName;
  public T[] all;
  public List<? extends T> readers;
  public List<? super T> writers;
  public List<?> anything;
  public int count;

  public Box() {}

  public T get(int index) { return items.get(index); }
  public void set(T v) { value = v; items.add(v); }
  public int size() { return items.size(); }
}
